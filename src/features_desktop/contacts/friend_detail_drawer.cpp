/*
 * Builds the friend card shown in a desktop dialog and carries out its actions. The content widget
 * starts on a spinner, loads the user's record and has rebuild derive the name, details and action
 * tiles from it. run admits one action at a time and hands it on; those that need the server ask
 * the user first, then reload the card, close it or leave it as it is. The widget may be deleted
 * during a wait, so its coroutines hold a QPointer to it and test that before they touch members
 * again.
 */
#include "features_desktop/contacts/friend_detail_drawer.h"

#include "core/api/friend_service.h"
#include "core/app/desktop_root_controller.h"
#include "core/auth/auth_store.h"
#include "core/models/im_constants.h"
#include "core/store/avatar_names.h"
#include "core/store/friend_store.h"
#include "features/friend/remark_edit_page.h"
#include "widgets/app_navigator.h"
#include "widgets/colour_mix.h"
#include "widgets/desktop_popup.h"
#include "widgets/letter_avatar.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "widgets/pc/show_input_dialog_pc.h"
#include "widgets/server_save.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"
#include "utils/shown_text.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <exception>

namespace {

constexpr int kSquare = 52;
constexpr int kLabelGap = 6;
const QColor kRest(0xF4, 0xF4, 0xF4);
const QColor kHover(0xEC, 0xEC, 0xEC);

// Plain text format makes Qt show tags in a name as typed instead of rendering them. The 24 px
// taken off the width are the card's 12 px margins at left and right, so this has to change with
// the margins in rebuild.
QLabel *selectable(const QString &text, const QString &style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Measured in the style sheet's font, the one it is drawn in.
    label->ensurePolished();
    label->setText(showntext::elided(label->fontMetrics(), text, Qt::ElideRight, DesktopDialog::kSide - 24));
    return label;
}

struct RelationChange
{
    QString title;
    QString content;
    QString confirm;
    bool destructive;
};

// The default case words Unblock. Another action routed to changeRelation would get the same text
// unless it has its own case here.
RelationChange changeText(FriendDetailContent::Action action)
{
    switch (action) {
    case FriendDetailContent::Action::Delete:
        return {QStringLiteral("删除好友"), QStringLiteral("确定删除该好友吗？"), QStringLiteral("删除"), true};
    case FriendDetailContent::Action::Block:
        return {QStringLiteral("加入黑名单"), QStringLiteral("加入黑名单后，对方将不能与你互动。"), QStringLiteral("拉黑"), true};
    default:
        return {QStringLiteral("移出黑名单"), QStringLiteral("确定将对方移出黑名单吗？"), QStringLiteral("移出"), false};
    }
}

} // namespace

QCoro::Task<void> FriendDetailDrawer::show(QWidget *context, qint64 userId)
{
    auto task = DesktopDialog::showNoTitle(context, new FriendDetailContent(userId));
    co_await std::move(task);
}

// ---------------------------------------------------------------------------------------------

FriendActionTile::FriendActionTile(LineIcon icon, const QString &label, bool enabled, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_label(label), m_enabled(enabled), m_onTap(std::move(onTap)),
      m_anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("FriendActionTile"));
    // The font is set before the size because both dimensions are measured with it. A 30 px label
    // leaves the tile 52 px wide, while a 70 px label widens it to 70 and paintEvent centres the
    // square in that.
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    setFixedSize(std::max(kSquare, fontMetrics().horizontalAdvance(label)), kSquare + kLabelGap + fontMetrics().height());
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_anim->setDuration(Theme::kHoverAnimMs);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_tint = v.toReal();
        update();
    });
}

// A fade starts from the current tint, so leaving when it has reached 0.6 runs from 0.6 back to 0
// without a jump. A call that changes nothing is dropped, since it would restart the animation.
void FriendActionTile::setHover(bool on)
{
    if (!m_enabled || on == m_hover)
        return;
    m_hover = on;
    m_anim->stop();
    m_anim->setStartValue(m_tint);
    m_anim->setEndValue(on ? 1.0 : 0.0);
    m_anim->start();
}

void FriendActionTile::enterEvent(QEnterEvent *e)
{
    QWidget::enterEvent(e);
    setHover(true);
}

void FriendActionTile::leaveEvent(QEvent *e)
{
    QWidget::leaveEvent(e);
    setHover(false);
    m_pressed = false;
}

void FriendActionTile::mousePressEvent(QMouseEvent *e)
{
    // Only a left press on an enabled tile is remembered, which is what keeps a disabled tile from
    // firing on release. The event is accepted either way, so it does not travel on to the parent
    // widget.
    m_pressed = m_enabled && e->button() == Qt::LeftButton;
    e->accept();
}

void FriendActionTile::mouseReleaseEvent(QMouseEvent *e)
{
    const bool tapped = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    // Cleared before the callback, which can close the dialog holding this tile. For the same
    // reason the callback comes last and no member is used after it.
    m_pressed = false;
    if (tapped && m_onTap)
        m_onTap();
}

void FriendActionTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!m_enabled)
        p.setOpacity(0.4);
    const QRectF square((width() - kSquare) / 2.0, 0, kSquare, kSquare);
    QPainterPath path;
    // The half pixel inset keeps the 1 px outline wholly inside the square. On the bare edge its
    // upper half would fall outside the widget, as the square starts at y 0.
    path.addRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, mixColour(kRest, kHover, m_tint));
    if (m_tint > 0) {
        // The outline fades in with the tint: its alpha is 31 at full hover and 15 halfway, as
        // int(15.5) cuts the fraction.
        p.setPen(QPen(QColor(0, 0, 0, int(31 * m_tint)), 1));
        p.drawPath(path);
    }
    const QColor ink = mixColour(QColor(0, 0, 0, 222), QColor(Qt::black), m_tint);
    p.drawPixmap(QPointF(square.left() + (kSquare - 24) / 2.0, (kSquare - 24) / 2.0), lineIcon(m_icon, 24, ink));
    p.setPen(QColor(0x33, 0x33, 0x33));
    p.drawText(QRect(0, kSquare + kLabelGap, width(), fontMetrics().height()), Qt::AlignCenter, m_label);
}

// ---------------------------------------------------------------------------------------------

FriendDetailContent::FriendDetailContent(qint64 uid, QWidget *parent) : QWidget(parent), m_uid(uid)
{
    setObjectName(QStringLiteral("FriendDetail"));
    setProperty("userId", uid);
    m_stack = new QStackedLayout(this);
    m_spinnerPage = new QWidget(this);
    auto *spin = new QVBoxLayout(m_spinnerPage);
    spin->addWidget(new Spinner(28, Theme::color(Theme::kGreen), m_spinnerPage, 2), 0, Qt::AlignCenter);
    m_stack->addWidget(m_spinnerPage);
    // Not awaited: a QCoro task runs at once up to its first suspension and then continues without
    // its caller. It is started last because rebuild needs m_stack.
    load();
}

// The first non-empty one of remark, nickname and username wins: without a remark, nickname "Lily"
// and username "lily01" show as "Lily".
QString FriendDetailContent::shownName(const Json &record)
{
    const QString remark = json::str(record, "remark");
    if (!remark.isEmpty())
        return remark;
    const QString nickname = json::str(record, "nickname");
    return nickname.isEmpty() ? json::str(record, "username") : nickname;
}

// A missing or unreadable userId leaves own false, so such a record is not taken for the user's
// own. Friendship counts when isFriend is the boolean true or reads as 1, and a status of 2 means
// blocked.
FriendDetailContent::Relation FriendDetailContent::relationOf(const Json &record, qint64 myUid)
{
    Relation r;
    const auto uid = record.is_object() && record.contains("userId") ? json::intOpt(record["userId"]) : std::nullopt;
    r.own = uid && *uid == myUid;
    r.blocked = json::int64(record, "status", 0) == 2;
    if (record.is_object() && record.contains("isFriend")) {
        const Json &f = record["isFriend"];
        r.isFriend = (f.is_boolean() && f.get<bool>()) || json::intOpt(f) == 1;
    }
    return r;
}

// The order of the tests decides. A record that is both blocked and a friend gets the unblock row,
// without the chat and block tiles. A spec without an action becomes a disabled tile in rebuild.
QList<FriendDetailContent::TileSpec> FriendDetailContent::tilesFor(const Relation &relation)
{
    if (relation.own)
        return {{QStringLiteral("这是你"), LineIcon::Info, std::nullopt}};
    if (relation.blocked)
        return {{QStringLiteral("移除黑名单"), LineIcon::LockOpen, Action::Unblock},
                {QStringLiteral("备注"), LineIcon::EditNote, Action::EditRemark},
                {QStringLiteral("删除"), LineIcon::Delete, Action::Delete}};
    if (relation.isFriend)
        return {{QStringLiteral("发消息"), LineIcon::Chat, Action::OpenChat},
                {QStringLiteral("备注"), LineIcon::EditNote, Action::EditRemark},
                {QStringLiteral("删除"), LineIcon::Delete, Action::Delete},
                {QStringLiteral("拉黑"), LineIcon::Block, Action::Block}};
    return {{QStringLiteral("加好友"), LineIcon::PersonAdd, Action::AddFriend}};
}

// Searches the current card only, because after a rebuild the old one stays a child of this widget
// until its deferred deletion. Before the first load there is no card and the list is empty.
QList<FriendActionTile *> FriendDetailContent::tiles() const
{
    return m_card ? m_card->findChildren<FriendActionTile *>() : QList<FriendActionTile *>();
}

FriendActionTile *FriendDetailContent::tile(const QString &label) const
{
    for (FriendActionTile *t : tiles())
        if (t->label() == label)
            return t;
    return nullptr;
}

QCoro::Task<void> FriendDetailContent::load()
{
    QPointer<FriendDetailContent> self(this);
    try {
        auto task = FriendService::instance().detail(m_uid);
        const std::optional<Json> found = co_await std::move(task);
        if (!self)
            co_return;
        // An answer without a record becomes an empty object, so a card still replaces the
        // spinner. An exception, by contrast, leaves m_record and the shown page untouched.
        m_record = found.value_or(Json::object());
        rebuild();
    } catch (const std::exception &) {
        // The card keeps what it shows (the spinner on the first load).
    }
}

void FriendDetailContent::rebuild()
{
    if (!m_record)
        return;
    const Json &r = *m_record;
    const Relation relation = relationOf(r, AuthStore::instance().uid());
    QWidget *old = m_card;
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("friendCard"));
    auto *col = new QVBoxLayout(m_card);
    col->setContentsMargins(12, 14, 12, 0);
    col->setSpacing(0);
    const QString name = shownName(r);
    const std::optional<qint64> uid = r.is_object() && r.contains("userId") ? json::intOpt(r["userId"]) : std::nullopt;
    col->addWidget(new LetterAvatar(uid ? avatarname::person(*uid, name) : name, 85, json::str(r, "avatar"), m_card), 0,
                   Qt::AlignHCenter);
    col->addSpacing(12);
    QLabel *nameLabel = selectable(name, QStringLiteral("font-size:16px;font-weight:bold;color:#1F1F1F;"), m_card);
    nameLabel->setObjectName(QStringLiteral("shownName"));
    col->addWidget(nameLabel);
    col->addSpacing(4);
    const QString grey = QStringLiteral("font-size:13px;color:#888888;");
    QLabel *nick = selectable(QStringLiteral("昵称：") + json::str(r, "nickname"), grey, m_card);
    nick->setObjectName(QStringLiteral("nickname"));
    col->addWidget(nick);
    if (relation.isFriend || relation.own) {
        col->addSpacing(4);
        QLabel *id = selectable(QStringLiteral("ID：") + json::str(r, "username"), grey, m_card);
        id->setObjectName(QStringLiteral("accountId"));
        col->addWidget(id);
    }
    col->addSpacing(26);
    // Evenly spaced: equal room before, between and after the tiles.
    auto *row = new QHBoxLayout();
    row->setSpacing(0);
    row->addStretch(1);
    QPointer<FriendDetailContent> self(this);
    for (const TileSpec &spec : tilesFor(relation)) {
        const std::optional<Action> action = spec.action;
        row->addWidget(new FriendActionTile(spec.icon, spec.label, action.has_value(),
                                      [self, action] {
                                          if (self && action)
                                              self->trigger(*action);
                                      },
                                      m_card));
        row->addStretch(1);
    }
    col->addLayout(row);
    col->addStretch(1);
    m_stack->addWidget(m_card);
    m_stack->setCurrentWidget(m_card);
    // The old card goes only once the new one is current, so the stack has a page to show
    // throughout. deleteLater keeps the old tiles alive until control returns to the event loop,
    // in case the tap handler of one of them led here.
    if (old) {
        m_stack->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
}

// One action at a time: a press while another runs is ignored.
QCoro::Task<void> FriendDetailContent::run(Action action)
{
    // editRemark dereferences m_record and relies on this test for it being set.
    if (m_busy || !m_record)
        co_return;
    QPointer<FriendDetailContent> self(this);
    m_busy = true;
    switch (action) {
    case Action::AddFriend:
        co_await addFriend();
        break;
    case Action::OpenChat:
        openChat();
        break;
    case Action::EditRemark:
        co_await editRemark();
        break;
    case Action::Delete:
    case Action::Block:
    case Action::Unblock:
        co_await changeRelation(action);
        break;
    }
    // The action may have closed the card and destroyed this widget. Until this point m_busy also
    // covers the time a dialog waits for the user.
    if (self)
        m_busy = false;
}

QCoro::Task<void> FriendDetailContent::addFriend()
{
    QPointer<FriendDetailContent> self(this);
    const AuthStore &auth = AuthStore::instance();
    // The username stands in for an empty nickname. With nickname "Lily" the field opens with
    // "我是Lily".
    const QString me = (auth.nickname().isEmpty() ? auth.username() : auth.nickname()).trimmed();
    PcTextInputOptions opts;
    opts.title = QStringLiteral("好友验证");
    opts.hintText = QStringLiteral("请输入验证内容");
    opts.initialText = QStringLiteral("我是") + me;
    opts.confirmText = QStringLiteral("发送");
    opts.maxLength = 60;
    opts.maxLines = 3;
    auto ask = showPcTextInputDialog(this, opts);
    const std::optional<QString> text = co_await std::move(ask);
    if (!self || !text || text->trimmed().isEmpty())
        co_return;
    try {
        auto task = FriendService::instance().sendRequest(m_uid, text->trimmed());
        const QString message = co_await std::move(task);
        if (self)
            TopToast::show(this, message);
    } catch (const std::exception &) {
        // No reply: the card stays as it is.
    }
}

// The card goes first, then the chat opens.
void FriendDetailContent::openChat()
{
    // Copied first because closing the card can destroy this widget; nothing after closeWith reads
    // a member.
    const qint64 uid = m_uid;
    ModalOverlay::closeWith(this);
    const auto &open = desktopRootController().onOpenChat;
    if (open)
        open(PrivateConvId(AuthStore::instance().uid(), uid), uid, false);
}

QCoro::Task<void> FriendDetailContent::editRemark()
{
    QPointer<FriendDetailContent> self(this);
    PcTextInputOptions opts;
    opts.title = QStringLiteral("设置备注");
    opts.hintText = QStringLiteral("备注名");
    opts.initialText = json::str(*m_record, "remark");
    opts.confirmText = QStringLiteral("保存");
    opts.maxLength = 15;
    opts.maxLines = 1;
    opts.allowEmptyConfirm = true;
    auto ask = showPcTextInputDialog(this, opts);
    const std::optional<QString> text = co_await std::move(ask);
    if (!self || !text)
        co_return;
    // An emptied remark goes back to the nickname.
    QString remark = text->trimmed();
    // With nickname "Lily", an emptied field is saved as the remark "Lily" and not as an empty
    // string.
    if (remark.isEmpty())
        remark = json::str(*m_record, "nickname").trimmed();
    auto saving = serversave::run(this, {QStringLiteral("备注"), QStringLiteral("设置备注失败")}, RemarkEditPage::save(m_uid, remark));
    // The save is awaited before self is tested, as the widget can vanish meanwhile. A failed save
    // ends here and the card keeps the old remark.
    if (!(co_await std::move(saving)) || !self)
        co_return;
    // Fetches the record again, so name and remark come from the server and not from the typed
    // text. Because it is awaited, run holds m_busy until the reload is over; if that fails, the
    // card stays as it was.
    co_await load();
}

// Delete, block and unblock: asked first; on success the server's text shows and the card
// closes. A refusal shows the server's text and leaves the card open.
QCoro::Task<void> FriendDetailContent::changeRelation(Action action)
{
    QPointer<FriendDetailContent> self(this);
    const RelationChange text = changeText(action);
    auto ask = showPcConfirmDialog(this, text.title, text.content,
                                   {.confirmText = text.confirm, .confirmDestructive = text.destructive, .width = 420});
    const std::optional<bool> confirmed = co_await std::move(ask);
    // An empty optional and false both differ from true, so only an explicit confirmation goes on
    // to the request.
    if (!self || confirmed != true)
        co_return;
    // Notes the account the request is sent for. If another one is signed in when the reply
    // arrives, the reply is dropped with no toast, no sync and no closing.
    const qint64 me = AuthStore::instance().uid();
    FriendService &service = FriendService::instance();
    try {
        auto task = action == Action::Delete  ? service.deleteFriendOutcome(m_uid)
                    : action == Action::Block ? service.blockFriendOutcome(m_uid)
                                              : service.unblockFriendOutcome(m_uid);
        const FriendOutcome outcome = co_await std::move(task);
        if (!self || AuthStore::instance().uid() != me)
            co_return;
        // Shown before closeWith, because the toast takes this widget as its context and the
        // widget may be gone afterwards.
        TopToast::show(this, outcome.message);
        if (!outcome.ok)
            co_return;
        // The friend list follows the server at once.
        if (action == Action::Delete)
            FriendStore::instance().syncFromServer();
        ModalOverlay::closeWith(this);
    } catch (const std::exception &) {
        // No reply: the card stays open without a message.
    }
}
