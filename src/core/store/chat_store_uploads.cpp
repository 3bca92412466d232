// Upload states of media messages and the small services the views take from the store:
// download paths, a conversation's images, the desktop scroll controllers, popping back.
#include "core/app/ui_bridge.h"
#include "core/db/message_dao.h"
#include "core/media/message_files.h"
#include "core/store/chat_scroller_pc.h"
#include "core/store/chat_store.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cmath>
#include <stdexcept>

// Builds the changed message and touches neither memory nor the database: the callers put the
// result in place. A payload that is not a JSON object gives nothing back. Keys the change does
// not name stay in the payload as they were.
std::optional<MessageModel> ChatStore::withUpload(const MessageModel &m, UploadChange change, double progress,
                                                  const QString &url, const QString &name, qint64 size,
                                                  std::optional<qint64> burn)
{
    auto payload = json::parse(m.payload);
    if (!payload || !payload->is_object())
        return std::nullopt;
    Json &p = *payload;
    std::optional<QString> status;
    switch (change) {
    case UploadChange::Progress:
        // 0.4 marks the message as uploading, 1.0 does not, and neither does NaN. The status is
        // left unset here, so full progress alone does not make a message sent: only the Done
        // change does.
        p["uploading"] = !std::isnan(progress) && progress < 1.0;
        p["progress"] = progress;
        break;
    case UploadChange::Done:
        p["content"] = json::toStd(url);
        p["name"] = json::toStd(name);
        p["size"] = size;
        p["uploading"] = false;
        p["progress"] = 1.0;
        // Without a burn time the key is not written at all, so one already in the payload stays.
        if (burn)
            p["burnSeconds"] = *burn;
        status = QString(MessageStatus::Sent);
        break;
    case UploadChange::Failed:
        p["failed"] = true;
        p["uploading"] = false;
        p["progress"] = 0.0;
        status = QString(MessageStatus::Failed);
        break;
    }
    return m.copyWith({.payload = json::dumpString(p), .status = status});
}

namespace {

// The upload of a message whose status is past "sending" finished: a cancel or a failure
// reported late (a cancel from a menu opened while it uploaded) leaves it sent.
bool uploadFinished(const MessageModel &m) { return m.status != MessageStatus::Sending && m.status != MessageStatus::Failed; }

} // namespace

// The copy in memory decides whenever there is one, by its status alone. Only a message not held
// there is looked up in the database, where the row must also carry the "uploading" flag.
bool ChatStore::isUploadPending(qint64 convId, const QString &msgId) const
{
    for (const MessageModel &m : m_messages.value(convId))
        if (m.msgId == msgId)
            return m.status == MessageStatus::Sending;
    // A failed read is logged and counts as not pending.
    try {
        const std::optional<MessageModel> stored = MessageDAO().findByMsgId(msgId);
        return stored && stored->convId == convId && stored->status == MessageStatus::Sending
               && json::boolean(json::parse(stored->payload).value_or(Json()), "uploading");
    } catch (const std::exception &e) {
        qDebug().noquote() << "[ChatStore] ❌ 读取上传中的消息失败:" << e.what();
    }
    return false;
}

// Changes the copy in memory, or, when the message is not held there, hands back a changed copy of
// its stored row. Nothing is written to the database here: the caller writes the payload of the
// result. An empty result means the report was dropped and there is nothing to write or announce.
std::optional<MessageModel> ChatStore::patchUpload(qint64 convId, const QString &msgId, UploadChange change,
                                                   double progress, const QString &url, const QString &name,
                                                   qint64 size, std::optional<qint64> burn)
{
    const auto it = m_messages.constFind(convId);
    if (it == m_messages.cend())
        return patchStoredUpload(convId, msgId, change, progress, url, name, size, burn);
    // The edit is made on a copy of the list, and the map takes it back only once the payload
    // could be rewritten, so an early exit leaves the shown messages untouched.
    QList<MessageModel> list = *it;
    for (MessageModel &m : list) {
        if (m.msgId != msgId)
            continue;
        // Done passes whatever the status, so a failed message whose upload succeeds after all
        // becomes sent. Progress on a failed message is dropped, since it would mark it as
        // uploading again, while a second failure report passes.
        if (change != UploadChange::Done
            && (uploadFinished(m) || (change == UploadChange::Progress && m.status == MessageStatus::Failed)))
            return std::nullopt;
        const std::optional<MessageModel> changed = withUpload(m, change, progress, url, name, size, burn);
        if (!changed) {
            // For Done an unreadable payload in memory is skipped and the search ends at the
            // stored row, which may still be readable. Progress and failure raise instead, and the
            // exception reaches whoever called the public method.
            if (change == UploadChange::Done) {
                qDebug().noquote() << "Error parsing payload: " << msgId;
                continue;
            }
            throw std::runtime_error("Error parsing payload: " + msgId.toStdString());
        }
        m = *changed;
        m_messages.insert(convId, list);
        return m;
    }
    return patchStoredUpload(convId, msgId, change, progress, url, name, size, burn);
}

std::optional<MessageModel> ChatStore::patchStoredUpload(qint64 convId, const QString &msgId, UploadChange change,
                                                         double progress, const QString &url, const QString &name,
                                                         qint64 size, std::optional<qint64> burn)
{
    // The message left memory while it uploaded (newer ones pushed it out): its stored row
    // still says "uploading" with the local path, and would say so for good. Progress is
    // not stored, so it needs no row.
    if (change == UploadChange::Progress)
        return std::nullopt;
    try {
        // Only a row still marked uploading: a late report never undoes a finished upload.
        const std::optional<MessageModel> stored = MessageDAO().findByMsgId(msgId);
        // Done and Failed both clear the flag, so once either has been written to the row, a
        // further report finds it false and stops here. The conversation is compared as well,
        // because the look-up goes by message id alone.
        if (!stored || stored->convId != convId
            || !json::boolean(json::parse(stored->payload).value_or(Json()), "uploading"))
            return std::nullopt;
        return withUpload(*stored, change, progress, url, name, size, burn);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[ChatStore] ❌ 读取上传中的消息失败:" << e.what();
    }
    return std::nullopt;
}

// Progress lives in memory only: views are told at once, and neither the row nor the
// conversation's summary is touched.
void ChatStore::updateUploadProgress(qint64 convId, const QString &msgId, double progress)
{
    if (patchUpload(convId, msgId, UploadChange::Progress, progress))
        notifyNow();
}

// False means nothing was changed. True means the message took its final url, not that the row is
// on disk: the write may still be waiting, or have been refused.
QCoro::Task<bool> ChatStore::replaceLocalFileUrl(qint64 convId, QString msgId, QString url, QString name, qint64 size,
                                                 std::optional<qint64> burnSeconds)
{
    const auto done = patchUpload(convId, msgId, UploadChange::Done, 1.0, url, name, size, burnSeconds);
    if (!done)
        co_return false;
    _scheduleConvNotify();
    try {
        const QString payload = done->payload;
        // The closure holds its own copies because writeOrKeep may run it long after this call has
        // returned.
        writeOrKeep(QStringLiteral("upload:%1;").arg(msgId), [msgId, convId, payload] {
            MessageDAO().updateFields(msgId, convId, {{QStringLiteral("payload"), payload},
                                                      {QStringLiteral("status"), QString(MessageStatus::Sent)}});
        });
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error parsing payload: " << e.what();
    }
    // Comes after the change in memory, because the summary reads the conversation's last message
    // from there first.
    syncSummary(convId);
    co_return true;
}

void ChatStore::markUploadFail(qint64 convId, const QString &msgId)
{
    const auto failed = patchUpload(convId, msgId, UploadChange::Failed, 0.0);
    if (!failed)
        return;
    try {
        const QString payload = failed->payload;
        writeOrKeep(QStringLiteral("upload:%1;").arg(msgId), [msgId, convId, payload] {
            MessageDAO().updateFields(msgId, convId, {{QStringLiteral("status"), QString(MessageStatus::Failed)},
                                                      {QStringLiteral("payload"), payload}});
        });
    } catch (const std::exception &e) {
        qDebug().noquote() << "[ChatStore] ❌ 标记上传失败时出错:" << e.what();
    }
    syncSummary(convId);
    _scheduleConvNotify();
}

// Makes the same change as markUploadFail, under the same write key. There is no co_await inside,
// so the body runs through without suspending.
QCoro::Task<void> ChatStore::updateFileUploadStatus(qint64 convId, QString msgId)
{
    const auto failed = patchUpload(convId, msgId, UploadChange::Failed, 0.0);
    if (!failed)
        co_return;
    const QVariantMap fields{{QStringLiteral("status"), QString(MessageStatus::Failed)},
                             {QStringLiteral("payload"), failed->payload}};
    writeOrKeep(QStringLiteral("upload:%1;").arg(msgId),
                [msgId, convId, fields] { MessageDAO().updateFields(msgId, convId, fields); });
    syncSummary(convId);
    _scheduleConvNotify();
}

QString ChatStore::safeFileName(const QString &fileName) { return MessageFiles::safeName(fileName); }

// Raises when the system names no Downloads folder. "a.pdf" ends up in the app's own folder below
// it; the path is only built, nothing is created.
QString ChatStore::getLocalPath(const QString &fileName)
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        throw std::runtime_error("no Downloads folder");
    const QString folder = QDir::cleanPath(downloads + QStringLiteral("/澄话"));
    const QString path = QDir::cleanPath(folder + u'/' + safeFileName(fileName));
    // Checked on the cleaned path, after any ".." is resolved. The closing slash matters: without
    // it a sibling folder whose name merely begins the same would pass, and so would the folder
    // itself.
    if (!path.startsWith(folder + u'/'))
        throw std::runtime_error("file name leaves the download folder");
    return path;
}

// Raises like getLocalPath instead of answering false when no path can be built.
bool ChatStore::localFileExists(const QString &fileName) { return QFileInfo::exists(getLocalPath(fileName)); }

// Covers only the messages held in memory, in their list order; images without an address are left
// out and repeated ones stay.
QStringList ChatStore::getImageList(qint64 convId) const
{
    QStringList out;
    const QList<MessageModel> list = m_messages.value(convId);
    for (const MessageModel &m : list) {
        if (m.msgType != MessageType::Image)
            continue;
        const QString url = m.contentText();
        if (!url.isEmpty())
            out.append(url);
    }
    return out;
}

// An empty path takes the local path out of the payload, any other sets it. Memory and row are
// each rewritten from their own payload, and finding the message in either one gives true.
bool ChatStore::setMessageLocalPath(qint64 convId, const QString &msgId, const QString &path)
{
    const auto rewrite = [&path](const QString &payload) {
        return path.isEmpty() ? MessageFiles::stripText(payload) : MessageFiles::withPath(payload, path);
    };
    bool found = false;
    if (const auto it = m_messages.constFind(convId); it != m_messages.cend()) {
        QList<MessageModel> list = *it;
        for (MessageModel &m : list) {
            if (m.msgId == msgId) {
                m = m.copyWith({.payload = rewrite(m.payload)});
                found = true;
            }
        }
        if (found) {
            m_messages.insert(convId, list);
            _scheduleConvNotify();
        }
    }
    try {
        // A message still waiting to be stored has no row yet. Its kept write takes the copy in
        // memory, so the path set above goes in with it.
        if (const auto stored = MessageDAO().findByMsgId(msgId); stored && stored->convId == convId) {
            // The payload is rewritten while the closure is being made, not when it runs: rewrite
            // refers to the caller's path, which may be gone by the time a kept write is carried
            // out.
            writeOrKeep(QStringLiteral("path:%1;").arg(msgId),
                        [msgId, convId, payload = rewrite(stored->payload)] {
                            MessageDAO().updateFields(msgId, convId, {{QStringLiteral("payload"), payload}});
                        });
            found = true;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[ChatStore] ❌ 记录下载文件失败:" << e.what();
    }
    return found;
}

// Each call replaces the conversation's scroller with a new one; whoever still holds the earlier
// pointer keeps that object alive.
std::shared_ptr<ChatScrollerPc> ChatStore::resetScrollerPc(qint64 convId)
{
    auto scroller = std::make_shared<ChatScrollerPc>();
    m_scrollersPc.insert(convId, scroller);
    return scroller;
}

void ChatStore::forcePopChatRoom() { UiBridge::instance().popToFirst(); }
