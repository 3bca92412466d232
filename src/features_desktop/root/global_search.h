#pragma once
#include "utils/json.h"

#include <QList>
#include <QStringList>
#include <QVector>
#include <QString>
#include <QWidget>
#include <vector>

// One openable row of the global search.
struct SearchHit {
    bool isGroup = false;
    qint64 targetId = 0;
    qint64 convId = 0;
    QString avatar;
    QString title;
    QString subtitle; // empty: none shown
};

// The matches of one query among the locally held friend and group records.
struct SearchResults {
    int friendMatches = 0; // records that matched, shown or not
    int groupMatches = 0;
    QList<SearchHit> hits; // openable rows in display order: up to 20 friends, then up to 20 groups
    bool empty() const { return friendMatches == 0 && groupMatches == 0; }
};

// Case-insensitive substring search over the records' names, phone numbers and ids.
// Records without a usable integer id match but draw no row. The texts each record is
// matched on are worked out once per rebuild (when the records change), so a keystroke
// only compares prepared lower-case texts.
class SearchIndex
{
public:
    void rebuild(const std::vector<Json> &friends, const std::vector<Json> &groups, qint64 myUid);
    SearchResults search(const QString &query) const;

private:
    struct Item {
        QStringList keys; // lower-case texts a query may be part of
        SearchHit hit;
        bool openable = false;
    };
    void add(const Json &record, bool isGroup, qint64 myUid);
    QVector<Item> m_friends;
    QVector<Item> m_groups;
};

// One search over records not indexed yet.
SearchResults searchRecords(const std::vector<Json> &friends, const std::vector<Json> &groups, const QString &query,
                            qint64 myUid);

// The drop-down result list under the search box; row n is hits[n].
class SearchPanel : public QWidget
{
    Q_OBJECT
public:
    SearchPanel(const SearchResults &results, const QString &query, QWidget *parent = nullptr);
    ~SearchPanel() override;
    // Room around the card for its shadow: the widget is this much larger than the card.
    static constexpr QMargins kShadow{10, 4, 10, 14};
    // Places the card (not the shadow around it) at `card`, in parent coordinates.
    void setCardGeometry(const QRect &card);
    QRect cardGeometry() const { return geometry().marginsRemoved(kShadow); }
    QString query() const { return m_query; }
    void setHoverIndex(int index);
    int hoverIndex() const { return m_hover; }
    const SearchResults &results() const { return m_results; }
    // Title with the first case-insensitive occurrence of `query` in green semi-bold (rich text
    // with every part escaped).
    static QString highlightHtml(const QString &title, const QString &query);

signals:
    void hoverChanged(int index);
    void activated(int index);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    class Rows;
    SearchResults m_results;
    QString m_query;
    int m_hover = 0;
    Rows *m_rows = nullptr;
};
