#pragma once
// The desktop's own file chooser through the XDG desktop portal
// (org.freedesktop.portal.FileChooser), where a portal runs on the session bus: it reaches
// every folder the desktop knows, in the desktop's own dialog.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace portal {

// Whether a file chooser portal is on the session bus (running or startable).
bool fileChooserAvailable();

// Asks the portal for one file or several. `filter` is a Qt name filter ("图片 (*.png *.jpg)"),
// empty for any file. The chosen local paths in the chooser's order (empty when cancelled),
// or nothing when the portal failed (the caller falls back to Qt's dialog).
QCoro::Task<std::optional<QStringList>> openFiles(QWidget *parent, QString title, QString filter, bool multiple);

// The globs of a Qt name filter: "图片 (*.png *.jpg)" gives ("图片", {"*.png", "*.jpg"}).
QPair<QString, QStringList> splitNameFilter(const QString &filter);

} // namespace portal
