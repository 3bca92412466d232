/*
 * Runs two pages that send a change of group roles to the server and close with true once it is
 * accepted. The administrator page keeps new picks apart from existing administrators: tapping,
 * searching and a friend's changed remark all end in sync, which redraws the ticks and the button
 * from those two sets. The owner page builds fixed rows and asks for confirmation before it sends.
 * Both set a flag before they wait, which blocks a second request and the back action, and both
 * check after the wait that the page still exists before touching it.
 */
#include "features/group/transfer_pages.h"

#include "core/api/group_admin_api.h"
#include "core/auth/auth_store.h"
#include "core/models/group_members.h"
#include "core/store/avatar_names.h"
#include "core/store/friend_store.h"
#include "features/group/pick_rows.h"
#include "utils/bidi.h"
#include "utils/shown_text.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/elided_label.h"
#include "widgets/hint_after_caret.h"
#include "widgets/letter_avatar.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pixel_font.h"
#include "widgets/pressable.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace mobile {

namespace {

// Gives -1 for a record without a usable id. That value would pass a "not me" comparison, which is
// why the owner page asks hasId first.
qint64 idOf(const Json &member) { return groupmembers::userId(member).value_or(-1); }

// A member without a usable id could only be sent as a bogus one: never listed.
bool hasId(const Json &member) { return groupmembers::userId(member).has_value(); }

} // namespace

// ---- new administrators ----

QString TransferAdminPage::displayName(const Json &member)
{
    // Static because TransferOwnerPage names its rows and its question by the same rule.
    return avatarname::member(member, groupmembers::shownName(member, {"nickname", "name"}, QStringLiteral("未知")));
}

TransferAdminPage::TransferAdminPage(qint64 groupId, QList<Json> members, QWidget *parent)
    : QWidget(parent), m_groupId(groupId), m_members(std::move(members))
{
    setObjectName(QStringLiteral("TransferAdminPage"));
    auto *bar = new MobileAppBar(QStringLiteral("选择管理员"));
    QVBoxLayout *col = mobilepage::column(this, Qt::white, bar);
    // The widest label the button will show, with the pick limit as its number. Its width is fixed
    // from this text, so it has to follow any change of kPickLimit.
    m_next = new BarActionButton(QStringLiteral("下一步(5)"));
    m_next->setObjectName(QStringLiteral("adminNext"));
    bar->addAction(barActionHost(m_next));

    auto *searchBox = new QWidget(this);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 6, 12, 8);
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("adminSearch"));
    m_search->setPlaceholderText(QStringLiteral("搜索"));
    m_search->setFont(pixelFont(15));
    m_search->setFixedHeight(36);
    m_search->addAction(QIcon(lineIcon(LineIcon::Search, 18, QColor(0x9E, 0x9E, 0x9E))), QLineEdit::LeadingPosition);
    m_search->setStyleSheet(QStringLiteral("QLineEdit{background:#F2F3F5;border:none;border-radius:8px;padding:0 8px;}"));
    placeHintAfterCaret(m_search);
    searchRow->addWidget(m_search);
    col->addWidget(searchBox);

    PickRows::Style style;
    style.header = 28;
    style.row = 56;
    style.avatar = 40;
    m_list = new PickRows(style, this);
    col->addWidget(m_list, 1);

    connect(m_list, &PickRows::toggled, this, &TransferAdminPage::toggle);
    connect(m_search, &QLineEdit::textChanged, this, &TransferAdminPage::search);
    connect(m_next, &QAbstractButton::clicked, this, [this] { submit(); });
    // A friend's remark names, letters and finds the member: the rows are made again, the
    // picks kept.
    connect(&FriendStore::instance(), &FriendStore::changed, this, [this] {
        // An empty field must not go through search here: that would run initList and drop the
        // picks.
        if (m_search->text().isEmpty())
            showRows(groupmembers::adminCandidates(m_members, AuthStore::instance().uid()), true);
        else
            search(m_search->text());
    });
    initList();
}

void TransferAdminPage::initList()
{
    // The existing administrators are gathered from the records' roles, while new picks start from
    // nothing. Clearing a search therefore ends with only the administrators ticked.
    m_picks.clear();
    const qint64 me = AuthStore::instance().uid();
    const QList<Json> rows = groupmembers::adminCandidates(m_members, me);
    for (const Json &m : rows)
        if (groupmembers::role(m) == groupmembers::kAdmin)
            m_admins.insert(idOf(m));
    showRows(rows, true);
}

void TransferAdminPage::search(const QString &text)
{
    // Only an empty field starts over (and drops the picks); the text is not trimmed.
    if (text.isEmpty()) {
        initList();
        return;
    }
    // The owner cannot be made an administrator: left out here as in the full list. The name
    // shown (a remark) finds a member as well as the member's own name.
    const QString needle = text.toLower();
    // A pick that the search hides stays in m_picks: it still counts on the button and is still
    // sent.
    QList<Json> hits;
    for (const Json &m : groupmembers::adminCandidates(m_members, AuthStore::instance().uid()))
        if (displayName(m).toLower().contains(needle)
            || groupmembers::shownName(m, {"nickname", "name"}).toLower().contains(needle))
            hits.append(m);
    // Hits keep the order of adminCandidates, so during a search the same letter can head more
    // than one section.
    showRows(hits, false);
}

void TransferAdminPage::showRows(const QList<Json> &members, bool sorted)
{
    QList<PickRows::Entry> rows;
    rows.reserve(members.size());
    for (const Json &m : members) {
        // The letter is taken from the name on display, so a member shown under a remark is filed
        // under that remark.
        const QString name = displayName(m);
        rows.append({idOf(m), name, groupmembers::firstPresent(m, {"avatar"}), groupmembers::pickerLetter(name)});
    }
    // Letters as plain text: "#" sorts before "A", so its section comes first here.
    if (sorted)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const PickRows::Entry &a, const PickRows::Entry &b) { return a.letter < b.letter; });
    m_list->setEntries(std::move(rows));
    // Ticks are held by id and survive the new rows. initList also relies on this call to take the
    // dropped picks off the button.
    sync();
}

void TransferAdminPage::toggle(qint64 id)
{
    if (m_submitting)
        return;
    // An administrator stays ticked: the tap only drops a new pick, if any.
    if (m_picks.removeOne(id) || m_admins.contains(id)) {
        sync();
        return;
    }
    // Only new picks count towards the limit. In a group with three administrators five more can
    // be ticked, and the sixth tap brings the message and changes nothing.
    if (m_picks.size() >= kPickLimit) {
        TopToast::show(this, QStringLiteral("最多只能选择 %1 位管理员").arg(kPickLimit));
        return;
    }
    m_picks.append(id);
    sync();
}

void TransferAdminPage::sync()
{
    // The list shows both sets together while the button counts only new picks: two administrators
    // and three picks give five ticks and "下一步(3)".
    QSet<qint64> ticked = m_admins;
    for (qint64 id : std::as_const(m_picks))
        ticked.insert(id);
    m_list->setTicked(ticked);
    m_list->setInteractive(!m_submitting);
    const qsizetype n = m_picks.size();
    m_next->setLabel(n == 0 ? QStringLiteral("下一步") : QStringLiteral("下一步(%1)").arg(n));
    m_next->setState(n > 0, m_submitting);
}

QCoro::Task<void> TransferAdminPage::submit()
{
    if (m_submitting)
        co_return;
    QList<qint64> ids;
    // toggle already keeps administrators out of the picks; this repeats the check just before the
    // ids leave the page.
    for (qint64 id : std::as_const(m_picks))
        if (!m_admins.contains(id))
            ids.append(id);
    if (ids.isEmpty()) {
        TopToast::show(this, QStringLiteral("未选择新的管理员"));
        co_return;
    }
    // Set before the wait, so that a second call returns at once, allowUserBack refuses, and sync
    // stops taps and shows the ring.
    m_submitting = true;
    sync();
    QPointer<TransferAdminPage> self(this);
    auto request = GroupAdminApi::instance().addAdmins(m_groupId, ids);
    const GroupAdminOutcome out = co_await std::move(request);
    if (!self)
        co_return;
    // Released before the outcome is looked at, so every path that leaves the page alive also
    // leaves it usable.
    m_submitting = false;
    sync();
    if (!AppNavigator::isOpen(this))
        co_return;
    // The picks are kept after a failure, so the user can press the button again without choosing
    // anew.
    if (!out.accepted()) {
        TopToast::show(this, QStringLiteral("操作失败，请稍后重试"));
        co_return;
    }
    TopToast::show(this, QStringLiteral("添加管理员成功"));
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->popPage(this, true);
}

// ---- the new owner ----

TransferOwnerPage::TransferOwnerPage(qint64 groupId, QList<Json> members, QWidget *parent)
    : QWidget(parent), m_groupId(groupId)
{
    setObjectName(QStringLiteral("TransferOwnerPage"));
    QVBoxLayout *col = mobilepage::column(this, Theme::color(Theme::kPageBackground),
                                          new MobileAppBar(QStringLiteral("转让群主")));
    QWidget *body = mobilepage::scrollingBody(col, Theme::color(Theme::kPageBackground));
    auto *list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    const qint64 me = AuthStore::instance().uid();
    // The list was passed by value, so its records can be moved out instead of copied.
    for (Json &m : members)
        if (hasId(m) && idOf(m) != me)
            m_candidates.append(std::move(m));
    for (int i = 0; i < m_candidates.size(); ++i) {
        const Json &m = m_candidates[i];
        auto *row = new Pressable(body);
        row->setObjectName(QStringLiteral("transferOwnerRow"));
        row->setFixedHeight(kRow);
        row->setBackground(Qt::white);
        row->setPressedShade(QColor(0, 0, 0, 18));
        row->setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(16, 0, 16, 0);
        line->setSpacing(12);
        const QString name = TransferAdminPage::displayName(m);
        line->addWidget(new LetterAvatar(avatarname::member(m, name), 40, groupmembers::firstPresent(m, {"avatar"}), row));
        // Cut before the label takes it, elided to the row: a name from outside never widens it.
        auto *label = new ElidedLabel(bidi::isolate(showntext::bounded(name)), row);
        label->setTextFormat(Qt::PlainText);
        label->setFont(pixelFont(16));
        label->setStyleSheet(QStringLiteral("color:#1A1A1A;"));
        line->addWidget(label, 1);
        // The row remembers its index in m_candidates, so that list must keep its order and size
        // once the rows exist.
        row->setOnTap([this, i] { confirmTransfer(i); });
        list->addWidget(row);
        m_rows.append(row);
        // Dividers stand between rows only: three candidates get two.
        if (i + 1 < m_candidates.size()) {
            auto *divider = new QWidget(body);
            divider->setFixedHeight(1);
            mobilepage::fill(divider, QColor(0xEE, 0xEE, 0xEE));
            list->addWidget(divider);
        }
    }
    list->addStretch(1);
}

QCoro::Task<void> TransferOwnerPage::confirmTransfer(int index)
{
    // One request at a time: a second tap while one runs does nothing.
    if (m_busy || index < 0 || index >= m_candidates.size())
        co_return;
    const std::optional<qint64> uid = groupmembers::userId(m_candidates[index]);
    if (!uid)
        co_return;
    // Set before the question is shown, so the flag covers the dialog as well as the request. Each
    // later path on which the page survives has to clear it, or the page would refuse both taps
    // and back.
    m_busy = true;
    QPointer<TransferOwnerPage> self(this);
    const QString name = TransferAdminPage::displayName(m_candidates[index]);
    auto ask = showConfirmDialog(this, QStringLiteral("确认操作"),
                                 QStringLiteral("确定将群主转让给「%1」吗？此操作不可撤销。")
                                     .arg(bidi::isolate(showntext::bounded(name, showntext::kName))),
                                 QStringLiteral("确定"), true);
    const std::optional<bool> answer = co_await std::move(ask);
    if (!self)
        co_return;
    // The answer is optional: an empty one compares unequal to true just as false does, so only an
    // explicit yes goes on to the request.
    if (answer != true || !AppNavigator::isOpen(this)) {
        m_busy = false;
        co_return;
    }
    auto request = GroupAdminApi::instance().transferOwner(m_groupId, *uid);
    const GroupAdminOutcome out = co_await std::move(request);
    if (!self)
        co_return;
    // Cleared whatever the outcome, so after a failure the page stays open and the user can choose
    // again.
    m_busy = false;
    if (!AppNavigator::isOpen(this))
        co_return;
    if (out.accepted()) {
        if (AppNavigator *nav = AppNavigator::of(this))
            nav->popPage(this, true);
        co_return;
    }
    // Refused has its own text, and every other outcome that was not accepted shares the second
    // one.
    TopToast::show(this, out.status == GroupAdminOutcome::Refused ? QStringLiteral("操作失败，请稍后重试")
                                                                   : QStringLiteral("操作异常"));
}

} // namespace mobile
