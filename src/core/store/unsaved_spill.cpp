#include "core/store/unsaved_spill.h"

#include "core/db/conversation_dao.h"
#include "core/db/db_helper.h"
#include "core/db/message_dao.h"
#include "core/store/chat_store.h"
#include "core/store/unsaved_writes.h"
#include "utils/private_dir.h"
#include "utils/private_file.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

namespace unsavedspill {

namespace {

// The file as it is, if it is a regular file of a size we read.
QByteArray readBounded(const QString &file)
{
    const QFileInfo info(file);
    if (!info.exists())
        return {};
    QFile f(file);
    if (info.isSymLink() || !info.isFile() || info.size() > kMaxBytes + 1 || !f.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[DB] ❌ 暂存文件无法读取，已忽略:" << file;
        return {};
    }
    return f.read(kMaxBytes + 1);
}

} // namespace

QString path(qint64 uid)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty() || !privatedir::ensure(runtime + QStringLiteral("/jixun")))
        return {};
    return runtime + QStringLiteral("/jixun/unsaved-%1.jsonl").arg(uid);
}

qsizetype save(qint64 uid, const QList<Json> &records)
{
    const QString file = path(uid);
    if (file.isEmpty())
        return -1;
    // What an earlier run left stays first.
    QByteArray bytes = readBounded(file);
    if (bytes.size() > kMaxBytes)
        bytes.clear();
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        bytes.append('\n');
    qsizetype written = 0;
    for (const Json &record : records) {
        const QByteArray line = json::dump(record);
        if (bytes.size() + line.size() + 1 > kMaxBytes)
            break;
        bytes.append(line).append('\n');
        ++written;
    }
    if (written < records.size())
        qWarning().noquote() << QStringLiteral("[DB] ❌ 暂存文件已满，%1 项未能保留").arg(records.size() - written);
    QString error;
    if (!privatefile::write(file, bytes, &error)) {
        qWarning().noquote() << "[DB] ❌ 暂存文件无法写入:" << error;
        return -1;
    }
    return written;
}

QList<Json> take(qint64 uid)
{
    const QString file = path(uid);
    if (file.isEmpty())
        return {};
    const QByteArray bytes = readBounded(file);
    QFile::remove(file);
    QList<Json> out;
    if (bytes.size() > kMaxBytes)
        return out;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        if (auto record = json::parse(line))
            out.append(std::move(*record));
    }
    return out;
}

Json record(const QList<MessageModel> &messages, qint64 peerUid)
{
    const ChatStore &store = ChatStore::instance();
    Json entries = Json::array();
    for (const MessageModel &m : messages) {
        const QList<MessageModel> held = store.getMessages(m.convId);
        const auto it = std::find_if(held.cbegin(), held.cend(), [&m](const MessageModel &h) { return h.msgId == m.msgId; });
        entries.push_back(Json{{"peer", peerUid}, {"message", (it != held.cend() ? *it : m).toDbMap()}});
    }
    return entries;
}

void recover(qint64 uid)
{
    if (uid <= 0)
        return;
    const QList<Json> records = take(uid);
    if (records.isEmpty())
        return;
    QList<std::pair<qint64, MessageModel>> found; // peer (0: a group), message
    for (const Json &entries : records) {
        for (const Json &entry : entries.is_array() ? entries : Json::array()) {
            try {
                MessageModel m = MessageModel::fromMap(entry.value("message", Json()));
                if (m.msgId.isEmpty() || m.convId == 0)
                    continue;
                qint64 peer = json::int64(entry, "peer", -1);
                if (peer < 0)
                    peer = m.toUid == 0 ? 0 : (m.fromUid == uid ? m.toUid : m.fromUid);
                found.append({peer, std::move(m)});
            } catch (const std::exception &) {
            }
        }
    }
    int stored = 0;
    try {
        // What this run kept goes first; while it cannot, neither can these.
        if (!UnsavedWrites::instance().flush())
            throw DbFull("[DB] the kept writes do not go in yet");
        // The conversations first, as the store makes them for an arrival.
        for (const auto &[peer, m] : found)
            if (!ConversationDAO().exists(m.convId)) {
                // Done when it returns: it never waits.
                [[maybe_unused]] auto made = ChatStore::instance().ensureConvExists(m.convId, peer);
            }
        DBHelper::instance().withLock([&] {
            ConversationDAO convs;
            MessageDAO messages;
            for (const auto &[peer, m] : found) {
                try {
                    if (messages.findByMsgId(m.msgId))
                        continue; // it went in after all
                    const auto row = convs.findById(m.convId);
                    if (!row)
                        throw DbFull("[DB] the conversation's row is not stored");
                    messages.insert(m);
                    ++stored;
                    // The conversation shows it when it is its newest message (the later of equal times).
                    if (Conversation::isoFromMillis(m.timestamp) >= row->lastMsgAt || row->lastMsg.isEmpty()) {
                        const bool unread = m.fromUid != uid && m.status == MessageStatus::Received;
                        convs.setLastMessage(m.convId,
                                             ChatStore::msgPreview(m.msgType, json::parse(m.payload).value_or(Json())),
                                             m.msgType, m.status, m.fromUid, m.timestamp, row->unread + (unread ? 1 : 0));
                    }
                } catch (const DbFull &) {
                    throw;
                } catch (const std::exception &e) {
                    qWarning().noquote() << "[DB] ❌ 暂存的消息无法写入，已放弃:" << m.msgId << e.what();
                }
            }
        });
    } catch (const std::exception &e) {
        // Still no room: they wait for the next sign-in.
        qWarning().noquote() << "[DB] ❌ 暂存的消息仍无法写入:" << e.what();
        save(uid, records);
        return;
    }
    qInfo().noquote() << QStringLiteral("[DB] ✅ 上次未能保存的 %1 条消息已写入").arg(stored);
}

} // namespace unsavedspill
