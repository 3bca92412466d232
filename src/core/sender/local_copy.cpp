/*
 * Awaits the storing of a message and turns an exception into a log line, a toast and false, so
 * that senders test a single bool.
 */
#include "core/sender/local_copy.h"

#include "core/app/ui_bridge.h"
#include "core/db/db_helper.h"

#include <QDebug>

namespace localcopy {

QCoro::Task<bool> stored(QCoro::Task<MessageModel> store)
{
    try {
        // The stored model is discarded; success means that nothing was thrown.
        co_await std::move(store);
        co_return true;
    } catch (const DbFull &e) {
        qWarning().noquote() << "❌ 本地消息保存失败 (存储空间不足)，未发送:" << e.what();
        UiBridge::instance().showToast(QStringLiteral("存储空间不足，消息未发送"));
    } catch (const std::exception &e) {
        qWarning().noquote() << "❌ 本地消息保存失败，未发送:" << e.what();
        UiBridge::instance().showToast(QStringLiteral("消息保存失败，未发送"));
    }
    co_return false;
}

} // namespace localcopy
