/*
 * Turns notice payloads into displayable text, links and pictures, and keeps one conversation's
 * notices sorted newest first. open clears the unread count and schedules loadInitial, scrolling
 * near the end leads through loadMoreOlder to readOlder, and store changes arrive through
 * mergeIncoming. These share m_items, with m_ids keeping out duplicates, and the loading flags
 * hold back scroll reads while one is running.
 */
#include "core/store/system_notice_feed.h"

#include "core/db/message_dao.h"
#include "core/store/chat_store.h"
#include "utils/json.h"
#include "utils/json_text_field.h"
#include "utils/logged_task.h"

#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace {

// One reader shared by all feeds; while it is empty, readPage uses the database worker.
SystemNoticeFeed::PageReader &pageReader()
{
    static SystemNoticeFeed::PageReader reader;
    return reader;
}

// Not awaited by the list; a database failure is logged, never thrown into the void.
QCoro::Task<void> clearUnreadQuietly(qint64 convId)
{
    try {
        auto clear = ChatStore::instance().clearUnread(convId);
        co_await std::move(clear);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 清除系统通知未读失败: ") + QString::fromUtf8(e.what());
    }
}

// The width is a minimum: 5 becomes 05, while a four-digit year stays as it is.
QString pad2(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

} // namespace

SystemNotice SystemNotice::fromPayload(const QString &payload)
{
    SystemNotice n;
    n.title = QStringLiteral("系统通知");
    const std::optional<Json> doc = payload.isEmpty() ? std::nullopt : json::parse(payload);
    // An empty, unparsable or non-object payload still gives a notice, with the default title and
    // nothing else.
    if (!doc || !doc->is_object())
        return n;
    const QString title = json::str(*doc, "title").trimmed();
    if (!title.isEmpty())
        n.title = title;
    n.content = json::str(*doc, "content").trimmed();
    const auto it = doc->find("images");
    if (it != doc->end() && it->is_array()) {
        // Checked before anything is appended, so a single entry that is not a string drops the
        // whole list instead of showing part of it.
        const bool texts = std::all_of(it->begin(), it->end(), [](const Json &v) { return v.is_string(); });
        if (texts)
            for (const Json &v : *it) {
                if (n.images.size() == MaxImages)
                    break;
                n.images.append(json::toQString(v.get_ref<const std::string &>()));
            }
    }
    return n;
}

SystemNotice SystemNotice::shownFromPayload(const QString &payload, qsizetype units)
{
    const auto cut = [units](QString &text) {
        if (text.size() <= units)
            return false;
        // Cutting at 10 units when unit 9 is a high surrogate keeps only 9, so no character is
        // split in half.
        text.truncate(units - (text.at(units - 1).isHighSurrogate() ? 1 : 0));
        return true;
    };
    // Below this a payload is read whole, with every check of the general reader.
    constexpr qsizetype kLongPayload = 64 * 1024;
    SystemNotice n;
    bool titleMore = false;
    // The quick path needs both heads; if either cannot be read, the whole payload is parsed and n
    // is replaced, so nothing half-read remains.
    if (payload.size() < kLongPayload
        || !json::topLevelTextHeadOfWritten(payload, u"title", units, n.title, titleMore)
        || !json::topLevelTextHeadOfWritten(payload, u"content", units, n.content, n.contentCut)) {
        n = fromPayload(payload);
        cut(n.title);
        n.contentCut = cut(n.content);
        return n;
    }
    if (n.title.isEmpty())
        n.title = QStringLiteral("系统通知");
    // The pictures as the general reader gives them, from their own few bytes.
    if (const auto images = json::topLevelRawValueOfWritten(payload, u"images"))
        n.images = fromPayload(QStringLiteral("{\"images\":%1}").arg(*images)).images;
    return n;
}

QString SystemNotice::timeText(qint64 ms)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    const QDate d = t.date();
    return QStringLiteral("%1-%2-%3  %4:%5")
        .arg(pad2(d.year()), pad2(d.month()), pad2(d.day()), pad2(t.time().hour()), pad2(t.time().minute()));
}

QList<SystemNotice::Link> SystemNotice::links(const QString &text)
{
    QList<Link> out;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype http = text.indexOf(QLatin1String("http://"), from, Qt::CaseInsensitive);
        const qsizetype https = text.indexOf(QLatin1String("https://"), from, Qt::CaseInsensitive);
        // A missing scheme gives -1, so the smaller position is taken only when both were found.
        qsizetype at = http < 0 ? https : https < 0 ? http : std::min(http, https);
        if (at < 0)
            break;
        qsizetype end = at;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        out.append({int(at), int(end), text.mid(at, end - at)});
        // A link runs to the next white space and the search resumes there, so a second scheme
        // inside the same run starts no new link.
        from = end;
    }
    return out;
}

bool SystemNotice::isShowableImage(const QString &address)
{
    if (address.isEmpty())
        return false;
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A relative address has no scheme and fails here, as does one without a host.
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

SystemNoticeFeed::SystemNoticeFeed(qint64 convId, QObject *parent) : QObject(parent), m_convId(convId)
{
    connect(&ChatStore::instance(), &ChatStore::changed, this, &SystemNoticeFeed::mergeIncoming);
}

void SystemNoticeFeed::setPageReader(PageReader reader) { pageReader() = std::move(reader); }

void SystemNoticeFeed::open()
{
    clearUnreadQuietly(m_convId);
    // The feed is the timer's context, so nothing is loaded if it is destroyed before the next
    // turn.
    QTimer::singleShot(0, this, [this] { detachedLogged(loadInitial(), "system notices"); });
}

QCoro::Task<QList<MessageModel>> SystemNoticeFeed::readPage(qint64 convId, std::optional<qint64> beforeSeq)
{
    if (pageReader())
        co_return pageReader()(convId, beforeSeq, PageSize);
    // On a worker: a page of notices from outside may hold megabytes, which took the window's
    // thread tens of ms to read and convert.
    auto read = MessageDAO::loadPageInWorker(convId, beforeSeq, PageSize);
    co_return co_await std::move(read);
}

QCoro::Task<void> SystemNoticeFeed::loadInitial()
{
    // The coroutine can resume after the feed was destroyed, so self is tested before members are
    // touched again.
    QPointer<SystemNoticeFeed> self(this);
    // While this is set mergeIncoming does nothing, since the page about to arrive replaces
    // m_items.
    m_loading = true;
    m_failed = false;
    ++m_pageReads;
    try {
        auto read = readPage(m_convId, std::nullopt);
        const QList<MessageModel> page = co_await std::move(read);
        if (!self)
            co_return;
        // A full page suggests older notices remain; a shorter one ends the paging.
        m_hasMore = page.size() >= PageSize;
        m_items = page;
        m_ids.clear();
        for (const MessageModel &m : std::as_const(m_items))
            m_ids.insert(m.msgId);
        sortNewestFirst();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // Shown as a failure the user can retry; nothing spins for ever.
        qDebug().noquote() << QStringLiteral("❌ 系统通知读取失败: ") + QString::fromUtf8(e.what());
        m_failed = true;
    }
    // Must be cleared before mergeIncoming, which would otherwise return at once and leave out
    // notices that arrived during the read.
    m_loading = false;
    mergeIncoming();
    emit changed();
}

void SystemNoticeFeed::retry()
{
    if (m_loading)
        return;
    detachedLogged(loadInitial(), "system notices");
}

void SystemNoticeFeed::onScrolled(double offset, double maxExtent)
{
    if (!m_hasMore || m_loadingMore || m_loading)
        return;
    if (maxExtent - offset <= LoadMoreDistancePx)
        loadMoreOlder();
}

void SystemNoticeFeed::loadMoreOlder()
{
    if (m_items.isEmpty() || m_loadingMore || !m_hasMore)
        return;
    // Set before the signal, so a listener that reports a scroll while handling it starts no
    // second read.
    m_loadingMore = true;
    emit changed();
    // On the next turn, so the list's last row shows its spinner meanwhile.
    QTimer::singleShot(0, this, [this] { detachedLogged(readOlder(), "system notices"); });
}

QCoro::Task<void> SystemNoticeFeed::readOlder()
{
    QPointer<SystemNoticeFeed> self(this);
    // Below the oldest stored order shown: a merged arrival with an old time may sit last.
    qint64 anchor = 0;
    // Stored orders 40, 12 and 25 give the anchor 12. Messages without one are skipped, and 0
    // means none was found.
    for (const MessageModel &m : std::as_const(m_items))
        if (m.localSeq && (anchor == 0 || *m.localSeq < anchor))
            anchor = *m.localSeq;
    try {
        // Without a stored order there is nothing to page from, so paging ends.
        if (anchor < 1) {
            m_hasMore = false;
        } else {
            ++m_pageReads;
            auto read = readPage(m_convId, anchor);
            const QList<MessageModel> page = co_await std::move(read);
            if (!self)
                co_return;
            // An empty page always ends the paging; a short one does so only when m_shortPageEnds
            // is set.
            if (page.isEmpty())
                m_hasMore = false;
            for (const MessageModel &m : page) {
                // The notice may already be shown, merged from the store's memory.
                if (m_ids.contains(m.msgId))
                    continue;
                m_ids.insert(m.msgId);
                m_items.append(m);
            }
            if (m_shortPageEnds && page.size() < PageSize)
                m_hasMore = false;
            sortNewestFirst();
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // The flags clear and has-more stays: the next scroll near the end tries again.
        qDebug().noquote() << QStringLiteral("❌ 系统通知读取失败: ") + QString::fromUtf8(e.what());
    }
    m_loadingMore = false;
    emit changed();
}

void SystemNoticeFeed::mergeIncoming()
{
    if (m_loading)
        return;
    bool added = false;
    for (const MessageModel &m : ChatStore::instance().getMessagesSync(m_convId)) {
        if (m_ids.contains(m.msgId))
            continue;
        m_ids.insert(m.msgId);
        m_items.append(m);
        added = true;
    }
    // Most store changes may concern other conversations, so the list is sorted and announced only
    // when something was added.
    if (!added)
        return;
    sortNewestFirst();
    emit changed();
}

void SystemNoticeFeed::sortNewestFirst()
{
    // Equal times fall back to the stored order, a missing one counting as 0. Time 5 order 3, time
    // 7 order 1 and time 5 order 9 sort to 7/1, 5/9, 5/3.
    std::stable_sort(m_items.begin(), m_items.end(), [](const MessageModel &a, const MessageModel &b) {
        if (a.timestamp != b.timestamp)
            return a.timestamp > b.timestamp;
        return a.localSeq.value_or(0) > b.localSeq.value_or(0);
    });
}
