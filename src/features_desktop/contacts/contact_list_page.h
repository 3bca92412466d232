#pragma once
#include "features_desktop/contacts/contact_index.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class ContactListView;
class LetterBubble;
class LetterIndexBar;
class QLabel;

// The desktop contacts page of the second column, under the search header: the fixed
// entries for friend requests, the block list and system notices, then the friends in A-Z
// groups with a letter bar at the right. A click on a friend opens the chat, a right-click
// offers "发送消息" and "查看资料".
class ContactListPage : public QWidget
{
    Q_OBJECT
public:
    using OpenChat = std::function<void(qint64 uid)>;
    explicit ContactListPage(OpenChat onOpenChat, QWidget *parent = nullptr);
    ~ContactListPage() override;

    ContactListView *list() const { return m_list; }
    LetterIndexBar *indexBar() const { return m_bar; }
    LetterBubble *bubble() const { return m_bubble; }
    QLabel *emptyLabel() const { return m_empty; }
    const contactindex::LetterOffsets &letterOffsets() const { return m_offsets; }
    QString currentLetter() const { return m_current; }
    QString bubbleLetter() const;

    // Scrolls the letter's group to the top (200 ms) and flashes the letter for 500 ms.
    void jumpToLetter(const QString &letter);
    static constexpr int kJumpMs = 200;
    static constexpr int kBubbleMs = 500;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void onScroll(int position);
    void setCurrent(const QString &letter);
    void openFixed(int entry);
    void openFriend(qint64 uid);
    void openMenu(qint64 uid, QPoint globalPos);
    void placeOverlays();

    OpenChat m_onOpenChat;
    QWidget *m_area;
    QLabel *m_empty;
    ContactListView *m_list;
    LetterIndexBar *m_bar;
    LetterBubble *m_bubble;
    contactindex::LetterOffsets m_offsets;
    QString m_current;
    // The letter last clicked in the index bar: it stays current while the list goes there and
    // stays where the jump ended (the list may end before its header reaches the top, "#" at
    // the end of a short list).
    QString m_jumped;
    std::optional<int> m_jumpEnd;
};
