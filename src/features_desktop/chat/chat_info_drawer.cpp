/*
 * Builds the information drawer of a private chat and the tappable rows in it. The friend record
 * decides whether the body is shown and supplies name and avatar, while the conversation record
 * supplies the two switches; a change signal from either store makes the drawer read that store
 * again. User actions run as coroutines that write to the chat store or open a dialog. The drawer
 * can be destroyed while one of them waits, which is why QPointer guards appear around later uses
 * of its widgets.
 */
#include "features_desktop/chat/chat_info_drawer.h"

#include "core/store/avatar_names.h"
#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "features_desktop/contacts/friend_detail_drawer.h"
#include "features_desktop/group/search_chat_record_popup_pc.h"
#include "utils/shown_text.h"
#include "widgets/elided_label.h"
#include "widgets/letter_avatar.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QColor kDrawerGround(0xED, 0xED, 0xED);
const QColor kEntry(0x33, 0x33, 0x33);
const QColor kEntryHover(0x07, 0xC1, 0x60);
const QColor kDanger(0xE5, 0x39, 0x35);
const QColor kDangerHover(0xD9, 0x30, 0x26);

// Gives lower-case hex without alpha for use in style sheets: kEntryHover becomes "#07c160".
QString colorCss(const QColor &c) { return c.name(QColor::HexRgb); }

// The drawer's look of a settings switch row: 48 px, white, #F5F5F5 under the pointer.
PcSwitchRow *switchRow(const QString &title, std::function<void(bool)> onChanged, QWidget *parent)
{
    // The row starts switched off; refreshSwitches() puts in the stored value at the end of the
    // drawer's constructor.
    auto *row = new PcSwitchRow(title, false, std::move(onChanged), parent);
    row->setFixedHeight(48);
    row->setRadius(0);
    row->setBackground(Qt::white);
    row->setHoverShade(Theme::color(Theme::kHoverShade));
    row->layout()->setContentsMargins(16, 0, 16, 0);
    // The title label is found by type, so the first QLabel in the row gets the style and a row
    // without one keeps its own look.
    if (auto *label = row->findChild<QLabel *>())
        label->setStyleSheet(QStringLiteral("color:#111111;font-size:14px;"));
    return row;
}

} // namespace

DrawerEntryRow::DrawerEntryRow(const QString &title, QColor color, QColor hoverColor, std::function<void()> onTap,
                               QWidget *parent)
    : Pressable(parent), m_color(color), m_hover(hoverColor)
{
    setFixedHeight(48);
    setBackground(Qt::white);
    setHoverShade(Theme::color(Theme::kHoverShade));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    m_label = new QLabel(title, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    row->addWidget(m_label);
    // Sets the resting colour through the label's style sheet, so it has to come after m_label is
    // created.
    tint(false);
    setOnTap(std::move(onTap));
}

// Computed from the hover state on each call rather than read back from the label's style sheet.
QColor DrawerEntryRow::titleColor() const { return isHovered() ? m_hover : m_color; }

void DrawerEntryRow::tint(bool hover)
{
    m_label->setStyleSheet(QStringLiteral("color:%1;font-size:14px;").arg(colorCss(hover ? m_hover : m_color)));
}

void DrawerEntryRow::enterEvent(QEnterEvent *e)
{
    // The base handler runs as well, so the row keeps its own hover behaviour. tint() takes the
    // state as an argument and does not rely on isHovered() being up to date.
    Pressable::enterEvent(e);
    tint(true);
}

void DrawerEntryRow::leaveEvent(QEvent *e)
{
    Pressable::leaveEvent(e);
    tint(false);
}

ChatInfoDrawer::ChatInfoDrawer(qint64 convId, qint64 targetId, std::function<void(qint64)> onJumpToSeq,
                               std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
    , m_convId(convId)
    , m_targetId(targetId)
    , m_onJumpToSeq(std::move(onJumpToSeq))
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("ChatInfoDrawer"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kDrawerGround);
    setPalette(pal);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea *scroll = plainScrollArea(this);
    outer->addWidget(scroll);

    m_body = new QWidget;
    m_body->setAutoFillBackground(false);
    auto *col = new QVBoxLayout(m_body);
    col->setContentsMargins(0, 18, 0, 40);
    col->setSpacing(0);
    m_avatar = new LetterAvatar(QString(), 70, QString(), m_body);
    m_avatar->setCursor(Qt::PointingHandCursor);
    // The avatar has no tap callback here; eventFilter() below picks its mouse releases out and
    // opens the friend's details.
    m_avatar->installEventFilter(this);
    col->addWidget(m_avatar, 0, Qt::AlignHCenter);
    col->addSpacing(12);
    // A long name is cut to the drawer's width: it never widens the drawer.
    m_name = new ElidedLabel(m_body);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->setContentsMargins(16, 0, 16, 0);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setStyleSheet(QStringLiteral("color:rgba(0,0,0,222);font-size:17px;font-weight:600;"));
    col->addWidget(m_name);
    col->addSpacing(30);
    // The value reported by the switch is ignored: toggleFlag() works out the new one from the
    // store, so the stored flag decides and not the look of the switch.
    m_pin = switchRow(QStringLiteral("置顶聊天"), [this](bool) { toggleFlag(QStringLiteral("pinned")); }, m_body);
    col->addWidget(m_pin);
    m_mute = switchRow(QStringLiteral("消息免打扰"), [this](bool) { toggleFlag(QStringLiteral("mute")); }, m_body);
    col->addWidget(m_mute);
    col->addSpacing(10);
    m_search = new DrawerEntryRow(QStringLiteral("查找聊天记录"), kEntry, kEntryHover, [this] { searchHistory(); }, m_body);
    col->addWidget(m_search);
    col->addSpacing(10);
    m_clear = new DrawerEntryRow(QStringLiteral("清空聊天记录"), kDanger, kDangerHover, [this] { clearHistory(); }, m_body);
    col->addWidget(m_clear);
    col->addStretch(1);
    // From here the scroll area owns the body, which was created without a parent.
    scroll->setWidget(m_body);

    connect(&FriendStore::instance(), &FriendStore::changed, this, &ChatInfoDrawer::refreshFriend);
    connect(&ChatStore::instance(), &ChatStore::changed, this, &ChatInfoDrawer::refreshSwitches);
    // The signals cover later changes only, so both parts are filled once by hand.
    refreshFriend();
    refreshSwitches();
}

// isHidden() reports only the body's own hiding. isVisible() would also be false whenever the
// drawer or the layer around it is hidden, although the card is filled.
bool ChatInfoDrawer::isFilled() const { return !m_body->isHidden(); }

void ChatInfoDrawer::refreshFriend()
{
    // Nothing at all for someone who is not (or no longer) a friend.
    const std::optional<Json> record = FriendStore::instance().friendRecord(m_targetId);
    // Without a record the whole body is hidden and the function returns, leaving the old name and
    // avatar in the hidden widgets until a record turns up again.
    m_body->setVisible(record.has_value());
    if (!record)
        return;
    // Cut before anything lays it out: a peer's name can be a megabyte.
    const QString name = showntext::bounded(avatarname::person(m_targetId));
    m_name->setText(name);
    m_avatar->setName(name);
    m_avatar->setAvatar(json::str(*record, "avatar"));
}

void ChatInfoDrawer::refreshSwitches()
{
    const std::optional<Conversation> c = ChatStore::instance().conversation(m_convId);
    // A conversation that is not in the store yet shows both switches off.
    m_pin->setValue(c && c->pinned);
    m_mute->setValue(c && c->mute);
}

// Flips one flag in four steps: read the stored value, show its negation at once, write it, then
// show what the store holds. The column name is taken by value because the coroutine still needs
// it after suspending, when a caller's temporary would be gone.
QCoro::Task<void> ChatInfoDrawer::toggleFlag(QString column)
{
    ChatStore &store = ChatStore::instance();
    const bool pin = column == QLatin1String("pinned");
    const std::optional<Conversation> stored = store.conversation(m_convId);
    // A missing conversation counts as false for both flags: no record gives next = true, and a
    // stored mute of true gives false.
    const bool next = !(stored && (pin ? stored->pinned : stored->mute));
    (pin ? m_pin : m_mute)->setValue(next);
    // Becomes null if the drawer is destroyed during the waits; the final refresh is then skipped.
    QPointer<ChatInfoDrawer> self(this);
    try {
        // A chat opened from the contacts may have no conversation yet: pinning makes one.
        if (!stored) {
            auto ensure = store.ensureConvExists(m_convId, m_targetId);
            co_await std::move(ensure);
        }
        auto write = store.updateConvFields(m_convId, {{column, next}});
        co_await std::move(write);
    } catch (const std::exception &e) {
        // The exception ends here, so the refresh below also runs after a failed write and puts
        // the switch back.
        qDebug().noquote() << QStringLiteral("❌ 会话设置写入失败: ") + QString::fromUtf8(e.what());
    }
    // The switch shows what the store holds: the new value, or the old one after a failure.
    if (self)
        refreshSwitches();
}

// Nothing of the drawer is used after the wait, so this coroutine holds no QPointer, unlike the
// other two.
QCoro::Task<void> ChatInfoDrawer::searchHistory()
{
    // Copies: closing the drawer may rebuild the pane's callbacks.
    auto search = SearchChatRecordPopupPC::pickAndJump(this, m_targetId, false, m_onClose, m_onJumpToSeq);
    co_await std::move(search);
}

// Asks first and clears only on an explicit yes. The rows on screen are not touched here; only the
// store is told to clear.
QCoro::Task<void> ChatInfoDrawer::clearHistory()
{
    QPointer<ChatInfoDrawer> self(this);
    PcConfirmOptions opts;
    opts.confirmDestructive = true;
    opts.width = 320;
    auto ask = showPcConfirmDialog(this, QStringLiteral("清空聊天记录"), QStringLiteral("确定删除所有聊天记录？"), opts);
    const std::optional<bool> answer = co_await std::move(ask);
    // The answer is optional: both an empty one and false differ from true and stop here. The self
    // check comes first because m_convId is read next.
    if (!self || answer != true)
        co_return;
    try {
        // The stored rows go too, so the history stays empty when the chat is opened again.
        auto clear = ChatStore::instance().clearHistory(m_convId);
        co_await std::move(clear);
    } catch (const std::exception &e) {
        // The failure is logged in any case, but the toast needs the drawer as its anchor and is
        // left out when that is gone.
        qDebug().noquote() << QStringLiteral("❌ 清空聊天记录失败: ") + QString::fromUtf8(e.what());
        if (self)
            TopToast::show(this, QStringLiteral("清空聊天记录失败"));
    }
}

bool ChatInfoDrawer::eventFilter(QObject *watched, QEvent *event)
{
    // Only the left button counts. The event is not consumed, so the avatar still handles the
    // release itself.
    if (watched == m_avatar && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        FriendDetailDrawer::show(this, m_targetId);
    return QWidget::eventFilter(watched, event);
}
