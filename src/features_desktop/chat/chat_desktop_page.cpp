#include "features_desktop/chat/chat_desktop_page.h"

#include <QPalette>

ChatDesktopPage::ChatDesktopPage(qint64 convId, qint64 targetId, bool isGroup, QWidget *parent)
    : QWidget(parent), m_convId(convId), m_targetId(targetId), m_isGroup(isGroup)
{
    setObjectName(QStringLiteral("ChatDesktopPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}
