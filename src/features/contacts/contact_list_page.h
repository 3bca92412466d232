#pragma once
#include "features_desktop/contacts/contact_index.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class IndexBar;
class LetterBubble;
class QLabel;
class QStackedWidget;

namespace mobile {

class ContactEntry;
class ContactTabBar;
class FriendRows;
class GroupRows;

// The contacts tab of the mobile shell: the search entry, "新的朋友" with its red dot,
// "官方公告" with the notices' unread count, and two tabs: every friend A-Z with a letter
// index bar, and the user's groups under 我创建的群 / 我加入的群. It follows the friend,
// group and chat stores.
class ContactListPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPopupClearMs = 200;
    static constexpr int kBarInset = 12;     // the index bar's top and bottom inset
    static constexpr int kBarRightGap = 4;

    explicit ContactListPage(QWidget *parent = nullptr);

    int currentTab() const;
    void setTab(int tab);
    FriendRows *friendRows() const { return m_friends; }
    GroupRows *groupRows() const { return m_groups; }
    IndexBar *indexBar() const { return m_bar; }
    LetterBubble *letterPopup() const { return m_popup; }
    ContactEntry *newFriendEntry() const { return m_newFriend; }
    ContactEntry *noticeEntry() const { return m_notices; }
    QWidget *searchEntry() const { return m_search; }
    QLabel *friendsEmpty() const { return m_friendsEmpty; }
    QLabel *groupsEmpty() const { return m_groupsEmpty; }
    const contactindex::LetterOffsets &letterOffsets() const { return m_offsets; }
    // The offset a letter jumps to (0 when it has none yet).
    double offsetOf(const QString &letter) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshFriends();
    void refreshGroups();
    void refreshEntries();
    void computeOffsets();
    void placeOverlays();
    void onLetterPicked(int index, const QString &letter);
    void onIndexReleased();
    void push(QWidget *page);

    QWidget *m_search;
    ContactEntry *m_newFriend;
    ContactEntry *m_notices;
    ContactTabBar *m_tabs;
    QStackedWidget *m_stack;
    QWidget *m_friendsPane;
    FriendRows *m_friends;
    QLabel *m_friendsEmpty;
    IndexBar *m_bar;
    LetterBubble *m_popup;
    QWidget *m_groupsPane;
    GroupRows *m_groups;
    QLabel *m_groupsEmpty;

    contactindex::LetterOffsets m_offsets;
    QString m_offsetsKey;
    bool m_offsetsScheduled = false;
};

} // namespace mobile
