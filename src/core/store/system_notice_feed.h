#pragma once
// The global notices of the system conversation as a notice list shows them: newest first,
// read from the database in pages as the list nears its end, with notices that arrive while
// it is open merged in. Shared by the desktop and mobile notice lists.
#include "core/models/message_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// One notice's payload as a card shows it.
struct SystemNotice
{
    static constexpr int MaxImages = 9;

    QString title;      // trimmed; "系统通知" when missing or blank
    QString content;    // trimmed; empty when missing
    QStringList images; // when the payload's "images" is a list of texts (at most MaxImages)
    bool contentCut = false; // `content` is the start of a longer text (see shownFromPayload)

    // Any payload text: one that is not a JSON object gives the blank notice.
    static SystemNotice fromPayload(const QString &payload);
    // The same as a card shows it: the title and the content at most `units` long (a pair
    // never split). A long payload as this program stores it is read no further than that:
    // a notice from outside may carry megabytes, and a card is made again at every width.
    static SystemNotice shownFromPayload(const QString &payload, qsizetype units);
    // "yyyy-MM-dd  HH:mm" in local time.
    static QString timeText(qint64 ms);

    // A web address in a notice text: "http://" or "https://" in any letter case, then
    // everything up to the next white space. [start, end) in UTF-16 units.
    struct Link
    {
        int start = 0;
        int end = 0;
        QString url;
        bool operator==(const Link &) const = default;
    };
    static QList<Link> links(const QString &text);

    // Notice images come from the server like a peer's content: only an http(s) address
    // with a host is loaded; anything else (a local path included) is never read.
    static bool isShowableImage(const QString &address);
};

class SystemNoticeFeed : public QObject
{
    Q_OBJECT
public:
    static constexpr int PageSize = 30;
    static constexpr int LoadMoreDistancePx = 80;

    // Reads one page, oldest first, on the calling thread: the newest `limit` notices when `beforeSeq` is none,
    // else the newest `limit` below it. Throws on a database failure.
    using PageReader = std::function<QList<MessageModel>(qint64 convId, std::optional<qint64> beforeSeq, int limit)>;

    explicit SystemNoticeFeed(qint64 convId, QObject *parent = nullptr);

    // Clears the conversation's unread count and reads the first page on the next turn of
    // the event loop (so the list shows its spinner first).
    void open();

    qint64 convId() const { return m_convId; }
    // Newest first.
    const QList<MessageModel> &items() const { return m_items; }
    bool isLoading() const { return m_loading; }
    bool isLoadingMore() const { return m_loadingMore; }
    bool hasMore() const { return m_hasMore; }
    // The first page could not be read; retry() tries again.
    bool hasFailed() const { return m_failed; }
    // Database pages read so far (the first one included).
    int pageReads() const { return m_pageReads; }

    // The list's position: within LoadMoreDistancePx of its end the next older page loads.
    void onScrolled(double offset, double maxExtent);
    void loadMoreOlder();
    void retry();

    // Whether an older page shorter than PageSize ends the paging (the desktop list), or
    // only an empty one does (the mobile page).
    void setShortPageEnds(bool on) { m_shortPageEnds = on; }

    // Tests put a failing database in; an empty function restores MessageDAO.
    static void setPageReader(PageReader reader);

signals:
    // Items or flags changed.
    void changed();

private:
    QCoro::Task<void> loadInitial();
    QCoro::Task<void> readOlder();
    void mergeIncoming();
    void sortNewestFirst();
    static QCoro::Task<QList<MessageModel>> readPage(qint64 convId, std::optional<qint64> beforeSeq);

    qint64 m_convId;
    QList<MessageModel> m_items;
    QSet<QString> m_ids;
    bool m_loading = true;
    bool m_loadingMore = false;
    bool m_hasMore = true;
    bool m_failed = false;
    int m_pageReads = 0;
    bool m_shortPageEnds = true;
};
