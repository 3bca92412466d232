#pragma once
// The mobile chat's message menu: a card of up to seven actions (reply, copy, delete,
// recall, forward, select; or cancel / delete alone for a file being uploaded) floating
// next to a long-pressed bubble above the whole app. One menu at a time; it closes on a
// tap outside its card, on a tap on an action (before the action runs), on the back keys,
// on the next opening, when the room that opened it closes, and when its message is recalled,
// deleted or burnt. Its actions are those of the
// message when it opened: a message that changes meanwhile (an upload that ends) never
// swaps them under the finger, and a late 取消 says what became of the file. Drags and
// long presses outside the card still reach the chat underneath: the list scrolls with the
// menu open, and a long press on another bubble opens that bubble's menu instead.
#include "core/models/message_model.h"
#include "widgets/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

class QVariantAnimation;

class MessageMenu
{
public:
    static constexpr int Width = 240;
    static constexpr int RowHeight = 50;
    static constexpr int Columns = 4;

    struct Hooks {
        std::function<void(const MessageModel &)> onMultiSelect;
        std::function<void(const MessageModel &)> onReply;
    };

    // Opens the menu for `message` next to `bubble` (in `context`'s coordinates). Nothing
    // when `context` is not in a window or the bubble has no size.
    static void show(QWidget *context, const MessageModel &message, const QRect &bubble, Hooks hooks);
    // Closes the open menu, if any.
    static void remove();
    // Closes the open menu when `context` opened it.
    static void removeFor(const QWidget *context);
    static QWidget *current();

    // The card's place: centred over the bubble, 8 px inside the screen sideways; above the
    // bubble, or below it when that would pass the top, then kept 8 px inside the screen.
    static QRect placement(const QRect &bubble, const QSize &screen, int actionCount);
    static int menuHeight(int actionCount);
    static QString label(const QString &action);

    // Carries out an action after the menu closed, on the message as the store holds it now:
    // when it was recalled, deleted or burnt meanwhile, a toast says so and nothing else
    // happens. The recall's five minutes are checked again now.
    static QCoro::Task<void> handle(QString action, QPointer<QWidget> context, MessageModel message, Hooks hooks);
    // "转发": the sheet, then each chosen target in order, then "已转发".
    static QCoro::Task<void> forward(QPointer<QWidget> context, MessageModel message);
};

// The menu on screen: a faint dim over the window and the card. The overlay itself is
// transparent to the pointer; a card-sized area above it takes the card's presses, and an
// application event filter watches presses elsewhere in the window: a tap (no drag, no
// menu opened meanwhile) closes the menu and does nothing else, anything longer is the
// chat's.
class MessageMenuOverlay : public QWidget, public BackLayer
{
    Q_OBJECT
public:
    static constexpr int TapSlopPx = 8; // as the chat list's drag threshold

    MessageMenuOverlay(QWidget *owner, QList<QString> actions, const QRect &panel,
                       std::function<void(const QString &)> onPick, QWidget *parent);
    ~MessageMenuOverlay() override;
    QRect panel() const { return m_panel; }
    const QList<QString> &actions() const { return m_actions; }
    const QWidget *owner() const { return m_owner; }
    // The cell of action `index`, in overlay coordinates.
    QRect cellRect(int index) const;
    // A tap on action `index`, as a finger would give it.
    void pick(int index);
    // Shows the card's press area over the overlay (once the overlay has its parent).
    void attachCard();
    // Hides the overlay and its press area and stops watching the window.
    void dismiss();
    // The back closes the menu (the room stays).
    bool dismissByBack() override;

    // Presses and releases on the card, in overlay coordinates.
    void cardPress(const QPoint &at);
    void cardRelease(const QPoint &at);

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool filterOutside(QWidget *target, QEvent *event);

    QPointer<QWidget> m_owner;
    QList<QString> m_actions;
    QRect m_panel;
    std::function<void(const QString &)> m_onPick;
    QVariantAnimation *m_anim;
    QPointer<QWidget> m_card;
    qreal m_t = 0;
    int m_pressed = -1;
    bool m_watching = false;

    // A press outside the card, followed until its release.
    struct Outside
    {
        QPointer<QWidget> target;
        QPoint global;
        Qt::MouseButton button = Qt::NoButton;
        bool dragged = false;
    };
    std::optional<Outside> m_outside;
};
