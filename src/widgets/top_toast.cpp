#include "widgets/top_toast.h"

#include "widgets/app_navigator.h"

#include <QDebug>
#include <QLabel>
#include <QTimer>

void TopToast::show(const QString &text, int durationMs)
{
    AppNavigator *nav = AppNavigator::root();
    if (!nav) {
        qInfo().noquote() << "[Toast]" << text;
        return;
    }
    auto *label = new QLabel(nav);
    label->setObjectName(QStringLiteral("TopToast"));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(QStringLiteral(
        "QLabel{background:rgba(0,0,0,0.75);color:white;border-radius:8px;padding:8px 16px;font-size:14px;}"));
    label->adjustSize();
    label->move((nav->width() - label->width()) / 2, 48);
    nav->addOverlay(label);
    QTimer::singleShot(durationMs, label, &QObject::deleteLater);
}
