#pragma once
#include "utils/json.h"
#include "widgets/pc/line_icons.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class QStackedLayout;
class QVariantAnimation;

// The desktop profile card of any user (friend, stranger, blocked user or oneself); despite
// its name a small centred card without a title. Completes when the card closes.
class FriendDetailDrawer
{
public:
    static QCoro::Task<void> show(QWidget *context, qint64 userId);
};

// One action of the card: a 52 px rounded square with the icon, the label below it.
class FriendActionTile : public QWidget
{
    Q_OBJECT
public:
    FriendActionTile(LineIcon icon, const QString &label, bool enabled, std::function<void()> onTap, QWidget *parent = nullptr);
    QString label() const { return m_label; }
    bool isHovered() const { return m_hover; }
    bool isActive() const { return m_enabled; }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void setHover(bool on);

    LineIcon m_icon;
    QString m_label;
    bool m_enabled;
    std::function<void()> m_onTap;
    bool m_hover = false;
    bool m_pressed = false;
    qreal m_tint = 0; // 0 resting, 1 hovered
    QVariantAnimation *m_anim;
};

// The card's body for one uid: a spinner until the details arrive, then avatar, names and
// the tiles that fit the relation. One action runs at a time.
class FriendDetailContent : public QWidget
{
    Q_OBJECT
public:
    enum class Action { AddFriend, OpenChat, EditRemark, Delete, Block, Unblock };
    struct Relation
    {
        bool own = false;
        bool blocked = false;
        bool isFriend = false;
    };

    explicit FriendDetailContent(qint64 uid, QWidget *parent = nullptr);

    qint64 uid() const { return m_uid; }
    const std::optional<Json> &record() const { return m_record; }
    bool isBusy() const { return m_busy; }
    QList<FriendActionTile *> tiles() const;
    FriendActionTile *tile(const QString &label) const;

    // The remark, else the nickname, else the user name.
    static QString shownName(const Json &record);
    static Relation relationOf(const Json &record, qint64 myUid);
    // Label and icon of each tile, left to right; the own card's tile is disabled.
    struct TileSpec
    {
        QString label;
        LineIcon icon;
        std::optional<Action> action; // none: disabled
    };
    static QList<TileSpec> tilesFor(const Relation &relation);

    void trigger(Action action) { run(action); }

private:
    QCoro::Task<void> run(Action action);
    QCoro::Task<void> load();
    QCoro::Task<void> addFriend();
    void openChat();
    QCoro::Task<void> editRemark();
    QCoro::Task<void> changeRelation(Action action);
    void rebuild();

    qint64 m_uid;
    std::optional<Json> m_record;
    bool m_busy = false;
    QStackedLayout *m_stack;
    QWidget *m_spinnerPage;
    QWidget *m_card = nullptr;
};
