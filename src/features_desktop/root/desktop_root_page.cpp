#include "features_desktop/root/desktop_root_page.h"

#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>

DesktopRootPage::DesktopRootPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DesktopRootPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::color(Theme::kPageBackground));
    setPalette(pal);
    auto *lay = new QHBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("霁讯"), this);
    label->setAlignment(Qt::AlignCenter);
    lay->addWidget(label);
}
