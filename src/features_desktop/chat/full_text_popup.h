#pragma once
// The whole text of a message whose bubble shows it cut short ("显示全部"): the desktop popup
// frame around a read-only FullTextView, "复制全文" in its bar. Links ask before they open
// and long numbers copy themselves, as in the bubble.
#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace fulltextpopup {

inline const QString kTitle = QStringLiteral("全文");
QCoro::Task<void> show(QWidget *context, QString text);

} // namespace fulltextpopup
