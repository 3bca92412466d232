#pragma once
#include "utils/json.h"
#include "widgets/touch_list_view.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QTimer>
#include <QWidget>

class MobileSearchBar;
class QStackedWidget;

namespace mobile {

// What the global search found, ready to show.
struct FriendHit
{
    qint64 uid = 0;
    QString name;
    QString avatar;
    QString matchedId; // the id text when the keyword is found in it (shown under the name)
};
struct GroupHit
{
    qint64 groupId = 0;
    QString name;
    QString avatar;
    QString time;    // "" without a conversation
    QString preview; // " " without one
    qint64 unread = 0;
};

namespace globalsearch {

// Friend and group rows of the local tables whose name or id contains `keyword` (case
// sensitive; an empty keyword keeps all). Names and ids are read as the rows hold them.
QList<FriendHit> matchFriends(const QList<Json> &rows, const QString &keyword);
QList<GroupHit> matchGroups(const QList<Json> &rows, const QString &keyword);
// The last message as a group row shows it: trimmed, line breaks as blanks, cut at 20
// units; " " when nothing is left.
QString previewText(const QString &lastMsg);
// A friend's name in runs: the keyword's first occurrence marked (true), the rest not.
QList<QPair<QString, bool>> highlightRuns(const QString &name, const QString &keyword);

} // namespace globalsearch

// The scrolling body of the global search: the two shortcut chips, the hint or the
// "通讯录" and "群聊" sections with their rows.
class GlobalSearchRows : public TouchListView
{
    Q_OBJECT
public:
    enum class Kind { Chips, Gap, Hint, Title, Friend, Group, End };
    struct Item
    {
        Kind kind;
        int index = -1; // into the friends or groups; the title's section (0 friends, 1 groups)
    };

    explicit GlobalSearchRows(QWidget *parent = nullptr);
    void setResults(QString keyword, QList<FriendHit> friends, QList<GroupHit> groups);
    const QList<Item> &items() const { return m_items; }
    const QList<FriendHit> &friends() const { return m_friends; }
    const QList<GroupHit> &groups() const { return m_groups; }
    // The chips in row coordinates: 0 "添加好友", 1 "新建群聊".
    QRect chipRect(int chip) const;

signals:
    void chipTapped(int chip);
    void friendTapped(qint64 uid);
    void groupTapped(qint64 groupId);

private:
    int rowCount() const override { return int(m_items.size()); }
    QString rowKey(int row) const override;
    QString rowPlaceKey(int row) const override;
    int measureRow(int row, int width) override;
    void paintRowContent(QPainter &p, int row, const QRect &rect) override;
    void rowTapped(int row, const QPoint &local) override;
    void paintFriend(QPainter &p, const FriendHit &hit, const QRect &rect, bool pressed);
    void paintHighlighted(QPainter &p, const QString &text, int px, const QColor &ink, int left, int top, int width,
                          int height) const;
    void paintGroup(QPainter &p, const GroupHit &hit, const QRect &rect, bool pressed);

    QString m_keyword;
    QList<FriendHit> m_friends;
    QList<GroupHit> m_groups;
    QList<Item> m_items;
    int m_generation = 0;
};

// Searches the user's friends and groups in the local database as the user types (300 ms
// after the last change, at once on the keyboard's search key), with shortcuts to the user
// search and to group creation. A friend opens the profile, a group its chat.
class GlobalSearchPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 300;

    explicit GlobalSearchPage(QWidget *parent = nullptr);

    MobileSearchBar *searchBar() const { return m_bar; }
    GlobalSearchRows *rows() const { return m_rows; }
    QString keyword() const { return m_keyword; }
    bool isDebouncing() const { return m_debounce.isActive(); }

    // One search over the local rows (the keyword already trimmed): the tables are read on a
    // worker's own connection; only the newest search shows its results.
    QCoro::Task<void> search(QString keyword);

private:
    void push(QWidget *page);

    MobileSearchBar *m_bar;
    QStackedWidget *m_stack;
    GlobalSearchRows *m_rows;
    QTimer m_debounce;
    QString m_pending;
    QString m_keyword;
    quint64 m_generation = 0;
};

} // namespace mobile
