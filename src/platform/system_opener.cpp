#include "platform/system_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
systemopener::Handler &handler()
{
    static systemopener::Handler h;
    return h;
}
} // namespace

bool systemopener::openFolder(const QString &path)
{
    if (handler())
        return handler()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void systemopener::setHandler(Handler h) { handler() = std::move(h); }
