// Reading what an earlier run held: the file as it may be found, each record as an
// arriving frame would carry it.
#include "core/store/unsaved_spill.h"

#include "core/media/message_files.h"
#include "core/models/im_constants.h"
#include "core/store/incoming_fields.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <list>
#include <sys/stat.h>
#include <unistd.h>

namespace unsavedspill {

namespace {

constexpr qint64 kPrivateIdBase = 100000000LL;

// A message id as the store gives them: an arriving message's, or a call record's.
bool idValid(const Json &id)
{
    if (incoming::messageId(id))
        return true;
    if (!id.is_string())
        return false;
    const std::string &text = id.get_ref<const std::string &>();
    if (text.size() <= 5 || text.size() > 69 || text.compare(0, 5, "call_") != 0)
        return false;
    for (size_t i = 5; i < text.size(); ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

bool statusValid(const QString &status)
{
    for (const QLatin1StringView s : {MessageStatus::Sending, MessageStatus::Sent, MessageStatus::Received,
                                      MessageStatus::Read, MessageStatus::Failed})
        if (status == s)
            return true;
    return status == QLatin1String("uploading");
}

// The entry as an arriving frame would have given it, or nothing: the user is one of the
// two of a one-to-one conversation and the sender one of them, a system line comes from
// no one, the service's notices stay in their own conversation. Whether a group is one of
// the user's is the caller's to ask.
std::optional<Kept> checked(const Json &entry, qint64 uid)
{
    if (!entry.is_object() || !entry.contains("message") || !entry["message"].is_object())
        return std::nullopt;
    const Json &map = entry["message"];
    if (!map.contains("msg_id") || !idValid(map["msg_id"]))
        return std::nullopt;
    std::optional<Kept> parsed;
    try {
        parsed = Kept{-1, MessageModel::fromMap(map)};
    } catch (const std::exception &) {
        return std::nullopt;
    }
    Kept &kept = *parsed;
    MessageModel &m = kept.message;
    m.localSeq = std::nullopt;
    if (m.convId <= 0 || !incoming::timestampValid(m.timestamp) || m.msgType.isEmpty() || !statusValid(m.status))
        return std::nullopt;
    auto payload = incoming::payloadObject(Json(json::toStd(m.payload)));
    if (!payload)
        return std::nullopt;
    // Where this machine keeps a file is its own business, not a file's to say.
    if (MessageFiles::strip(*payload))
        m.payload = json::dumpString(*payload);
    if (m.replyTo)
        m.replyTo = incoming::replyRef(Json(json::toStd(*m.replyTo)));
    // Nothing will finish a send or an upload of an earlier run.
    if (m.status == MessageStatus::Sending || m.status == QLatin1String("uploading"))
        m.status = QString(MessageStatus::Failed);

    const qint64 peerGiven = json::int64(entry, "peer", -1);
    const bool system = m.msgType == MessageType::System;
    const bool notice = m.msgType == MessageType::SystemGlobal;
    if (m.convId == SystemConvId || notice) {
        if (m.convId != SystemConvId || !notice || m.fromUid != 0 || peerGiven > 0)
            return std::nullopt;
        kept.peer = 0;
        return parsed;
    }
    const qint64 a = m.convId / kPrivateIdBase, b = m.convId % kPrivateIdBase;
    if (a > 0 && a != b && (a == uid || b == uid) && PrivateConvId(a, b) == m.convId) {
        const qint64 peer = a == uid ? b : a;
        if (peerGiven >= 0 && peerGiven != peer)
            return std::nullopt;
        const bool ok = system ? m.fromUid == 0 && (m.toUid == 0 || m.toUid == uid || m.toUid == peer)
                               : (m.fromUid == uid && m.toUid == peer) || (m.fromUid == peer && m.toUid == uid);
        if (!ok)
            return std::nullopt;
        kept.peer = peer;
        return parsed;
    }
    // Else a group's, from a member or, as a system line, from no one.
    if (peerGiven > 0 || (system ? m.fromUid != 0 : m.fromUid <= 0))
        return std::nullopt;
    kept.peer = 0;
    return parsed;
}

using Key = std::pair<quint64, quint64>; // run, held write

} // namespace

Replay read(const QString &file, qint64 uid)
{
    Replay out;
    const char *why = nullptr;
    QByteArray bytes;
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 && errno == ENOENT) {
        out.readable = false; // gone meanwhile: nothing to read, nothing to set aside
        return out;
    }
    if (fd < 0)
        why = errno == ELOOP ? "是符号链接" : "无法打开";
    else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        why = "不是本用户的普通文件";
    else if (st.st_size > kMaxBytes)
        why = "超出大小上限";
    if (!why) {
        bytes.resize(qsizetype(st.st_size) + 1);
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
        if (got > kMaxBytes)
            why = "超出大小上限";
    }
    if (fd >= 0)
        ::close(fd);
    if (why) {
        setAside(file, why);
        out.readable = false;
        return out;
    }

    // The held writes in their order, each by its key; a legacy line is a write of its own.
    std::list<std::pair<Key, Json>> order;
    QHash<Key, std::list<std::pair<Key, Json>>::iterator> at;
    quint64 legacy = 0;
    QHash<std::pair<quint64, qint64>, quint64> seenUpTo; // by run and conversation
    const auto erase = [&](const Key &key) {
        if (const auto found = at.find(key); found != at.end()) {
            order.erase(*found);
            at.erase(found);
        }
    };
    int broken = 0;
    for (const QByteArray &text : bytes.split('\n')) {
        if (text.trimmed().isEmpty())
            continue;
        std::optional<Json> line = json::parse(text);
        if (line && line->is_array()) {
            const Key key{0, ++legacy};
            at.insert(key, order.insert(order.end(), {key, std::move(*line)}));
        } else if (line && line->is_object() && line->contains("held")) {
            const quint64 run = quint64(json::int64(*line, "run", 0));
            const Key key{run, quint64(json::int64(*line, "held", 0))};
            Json entries = line->value("entries", Json::array());
            if (const auto again = at.constFind(key); again != at.cend()) {
                (*again)->second = std::move(entries); // written again: the later one, in its place
                continue;
            }
            auto pos = order.end();
            if (line->contains("before"))
                if (const auto next = at.constFind(Key{run, quint64(json::int64(*line, "before", 0))}); next != at.cend())
                    pos = *next;
            at.insert(key, order.insert(pos, {key, std::move(entries)}));
        } else if (line && line->is_object() && line->contains("seen")) {
            quint64 &upTo = seenUpTo[{quint64(json::int64(*line, "run", 0)), json::int64(*line, "seen", 0)}];
            upTo = std::max(upTo, quint64(json::int64(*line, "upTo", 0)));
        } else if (line && line->is_object() && line->contains("done") && (*line)["done"].is_array()) {
            const quint64 run = quint64(json::int64(*line, "run", 0));
            for (const Json &id : (*line)["done"])
                erase(Key{run, quint64(json::intOpt(id).value_or(0))});
        } else {
            ++broken; // a line cut short by the end of the process
        }
    }

    // Each message once, as its latest record has it, where that record stands.
    QHash<QString, qsizetype> index;
    QList<std::optional<Kept>> found;
    for (const auto &[key, entries] : order) {
        if (!entries.is_array()) {
            ++out.refused;
            continue;
        }
        for (const Json &entry : entries) {
            std::optional<Kept> kept = checked(entry, uid);
            if (!kept) {
                ++out.refused;
                continue;
            }
            // What the user read before that run ended is stored as read.
            MessageModel &m = kept->message;
            const auto seen = seenUpTo.constFind({key.first, m.convId});
            if (key.first != 0 && seen != seenUpTo.cend() && *seen >= key.second && m.fromUid != uid
                && m.status == MessageStatus::Received)
                m.status = QString(MessageStatus::Read);
            if (const auto earlier = index.constFind(kept->message.msgId); earlier != index.cend())
                found[*earlier].reset();
            index.insert(kept->message.msgId, found.size());
            found.append(std::move(kept));
        }
    }
    for (auto it = seenUpTo.cbegin(); it != seenUpTo.cend(); ++it)
        out.seen.insert(it.key().second);
    for (std::optional<Kept> &kept : found)
        if (kept)
            out.kept.append(std::move(*kept));
    if (broken || out.refused)
        qWarning().noquote() << QStringLiteral("[DB] ⚠️ 暂存文件中 %1 行无法读取，%2 条消息不属于本人的会话，已忽略")
                                    .arg(broken)
                                    .arg(out.refused);
    return out;
}

} // namespace unsavedspill
