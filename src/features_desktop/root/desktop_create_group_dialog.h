#pragma once
#include "features_desktop/root/friend_picker_list.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QVector>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class FriendPickerList;
class QStackedLayout;
class QVBoxLayout;

// "发起群聊": pick members among the stored friends, name the group and create it.
class DesktopCreateGroupDialog : public QWidget
{
    Q_OBJECT
public:
    using OnCreated = std::function<void(qint64 groupId)>;
    explicit DesktopCreateGroupDialog(OnCreated onCreated, QWidget *parent = nullptr);

    // Friend table rows with "displayName", "pinyin" and "indexLetter" added, sorted by
    // letter ("#" last), then by pinyin.
    static QList<Json> prepareFriends(QList<Json> rows);
    // Index letter → offset of its header in a list of 28 px headers and 56 px rows.
    static QMap<QString, int> letterOffsets(const QList<Json> &shown);
    // The letters of the index bar: A–Z present, then "#" when present.
    static QStringList indexLetters(const QList<Json> &shown);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *searchField() const { return m_search; }
    QPushButton *createButton() const { return m_create; }
    FriendPickerList *friendList() const { return m_list; }
    QWidget *indexBar() const { return m_indexBar; }
    QLabel *letterBubble() const { return m_bubble; }
    QLabel *selectedCount() const { return m_count; }
    const QList<Json> &allFriends() const { return m_all; }
    const QList<Json> &shownFriends() const;
    const QList<qint64> &selected() const { return m_selected; }
    bool isBusy() const { return m_busy; }

    void toggle(qint64 uid);
    void jumpToLetter(const QString &letter);
    QCoro::Task<void> createGroup();

protected:
    bool eventFilter(QObject *obj, QEvent *e) override;

private:
    void loadFriends();
    // Sorts `rows` on a worker; with a database `file`, reads `owner`'s friends there first.
    QCoro::Task<void> prepareOnWorker(QList<Json> rows, QString file, qint64 owner);
    void applyFriends(QList<Json> prepared);
    void onSearchChanged();
    void setBusy(bool busy);
    void rebuildList();
    void rebuildIndexBar();
    void rebuildSelection();
    void addSelectionRow(qint64 uid);
    void updateSelectionSummary();
    const Json *findFriend(qint64 uid) const;

    OnCreated m_onCreated;
    QList<Json> m_all;
    QVector<FriendPickerList::Entry> m_entries; // per record of m_all
    QVector<QString> m_lowerNames;              // per record of m_all: what the filter matches
    QHash<qint64, int> m_indexOfUid;
    QVector<int> m_shownIdx;
    mutable QList<Json> m_shown; // made from m_shownIdx when asked for
    mutable bool m_shownStale = false;
    QList<qint64> m_selected;
    QHash<qint64, QWidget *> m_selectionRows;
    QStringList m_barLetters;
    bool m_busy = false;

    QLineEdit *m_name = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_create = nullptr;
    QStackedLayout *m_listStack = nullptr;
    FriendPickerList *m_list = nullptr;
    QWidget *m_indexBar = nullptr;
    QLabel *m_bubble = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_noneSelected = nullptr;
    QWidget *m_selectionBody = nullptr;
};
