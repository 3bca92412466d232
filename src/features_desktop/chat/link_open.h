#pragma once
// Opening a link the user agreed to open, on both interfaces.
#include <QPointer>
#include <QString>
#include <QWidget>

namespace linkopen {

// Hands `link` (as the text showed it) to the browser when it is an http(s) address; when it
// is none a browser could take, or no browser took it, "打开链接失败：" and the link are said
// where it was asked for (`context`), else over the window.
void open(QPointer<QWidget> context, const QString &link);

} // namespace linkopen
