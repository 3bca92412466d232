/*
 * Answers a download request at once with a failed Result; no argument is read.
 */
#include "features_desktop/chat/media_transfer.h"

namespace mediatransfer {

QCoro::Task<Result> downloadTo(QString, QString, int, std::function<void(qint64, qint64)>, std::shared_ptr<Cancel>)
{
    Result r;
    r.error = QStringLiteral("下载不可用");
    co_return r;
}

} // namespace mediatransfer
