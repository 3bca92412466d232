#pragma once
#include "utils/json.h"

#include <QHash>
#include <QList>
#include <QWidget>

class MobileAppBar;
class MobileTextField;
class FriendSelectList;
class QTimer;

// Picks the friends a visibility rule names: the friends of FriendStore with a search
// field, a tap toggles one. "完成" pops the chosen ids (a QList<qint64>, possibly empty);
// the back arrow pops nothing.
class FriendSelectPage : public QWidget
{
    Q_OBJECT
public:
    explicit FriendSelectPage(QList<qint64> selected, QWidget *parent = nullptr);

    struct Row {
        qint64 id = 0;
        QString name;
        QString avatar;
    };

    // A friend record's id: the first present of "friend_id" (local table rows), "friendId",
    // "userId", "uid", "id"; a number truncated, a decimal text parsed, anything else 0.
    static qint64 idOf(const Json &record);
    // The first present of "remark", "name", "nickname", "nick", trimmed; when that is empty
    // the first present of "name", "nickname" as it is.
    static QString nameOf(const Json &record);
    static QString avatarOf(const Json &record);
    // The listed rows: sorted by name (code unit order), no id 0, the lower-cased name
    // containing the lower-cased query (an empty query keeps all).
    static QList<Row> rowsOf(const QList<Json> &records, const QString &query);

    QList<qint64> selected() const { return m_selected; }
    const QList<Row> &rows() const { return m_rows; }
    void toggle(qint64 id);
    MobileTextField *searchField() const { return m_search; }

private:
    void rebuild();
    void updateTitle();

    MobileAppBar *m_bar;
    MobileTextField *m_search;
    FriendSelectList *m_list;
    QString m_query;
    QList<Row> m_rows;
    QList<qint64> m_selected; // in the order they were chosen
};
