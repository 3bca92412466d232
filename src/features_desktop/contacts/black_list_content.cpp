/*
 * Fills a popup body with the blocked users and lets the user unblock them from their rows. load()
 * fetches the list into m_users, rebuild() turns m_users into row widgets, and a row's button
 * starts unblock(), which asks first, then takes the row away, calls the server and restores the
 * row on refusal or failure. Both coroutines can outlive the widget, so after a wait they check a
 * guarded pointer before touching members. When a server answer arrives they also compare the
 * signed-in uid with the one at the start and drop the answer if it changed.
 */
#include "features_desktop/contacts/black_list_content.h"

#include "core/api/friend_service.h"
#include "core/auth/auth_store.h"
#include "core/store/avatar_names.h"
#include "features_desktop/contacts/popup_row_list.h"
#include "widgets/desktop_popup.h"
#include "widgets/letter_avatar.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "widgets/pressable.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace {

const QColor kRed(0xFA, 0x51, 0x51);
const QColor kRowHover(0xF5, 0xF5, 0xF5);

} // namespace

BlackListContent::BlackListContent(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BlackListContent"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_list = new PopupRowList(QStringLiteral("暂无拉黑的联系人"), 0, 90, this);
    lay->addWidget(m_list);
    // Comes last: load() runs at once up to its first wait, and its rebuild() already needs
    // m_list.
    load(true);
}

QCoro::Task<QVariant> BlackListContent::showPopup(QWidget *context)
{
    return DesktopPopup::show(context, new BlackListContent(), QStringLiteral("黑名单"),
                              {.minWidth = 520, .maxWidth = 620, .minHeight = 420, .maxHeight = 600, .showBack = true});
}

QString BlackListContent::nameOf(const Json &user) { return FriendService::blockedName(user); }

std::optional<qint64> BlackListContent::userIdOf(const Json &user) { return FriendService::blockedUserId(user); }

// With `showLoading` the rows give way to the loading state until the answer is in. Without it the
// present rows stay visible during the fetch, which is how unblock() refreshes after a refusal.
QCoro::Task<void> BlackListContent::load(bool showLoading)
{
    QPointer<BlackListContent> self(this);
    const qint64 me = AuthStore::instance().uid();
    if (showLoading) {
        m_loading = true;
        rebuild();
    }
    try {
        auto task = FriendService::instance().getBlocklist();
        QList<Json> found = co_await std::move(task);
        if (!self || AuthStore::instance().uid() != me)
            co_return;
        // A list shorter than the limit is taken whole, since mid() stops at the end.
        m_users = found.mid(0, kMaxPopupRows);
        rebuild();
    } catch (const std::exception &) {
        // Silent: the list stays as it was.
    }
    if (!self)
        co_return;
    // Cleared before the last rebuild(), which would otherwise show the loading state again. A
    // failed fetch also gets here, so the popup does not stay on loading but shows what m_users
    // held before.
    m_loading = false;
    rebuild();
}

QCoro::Task<void> BlackListContent::unblock(Json user)
{
    const std::optional<qint64> uid = userIdOf(user);
    // A record without an id cannot be unblocked, so the click ends here. m_busy holds the id from
    // before the question until the server's answer, so a second click for the same user does
    // nothing meanwhile, while other users can be unblocked in parallel.
    if (!uid || m_busy.contains(*uid))
        co_return;
    QPointer<BlackListContent> self(this);
    const qint64 me = AuthStore::instance().uid();
    m_busy.insert(*uid);
    auto ask = showPcConfirmDialog(this, QStringLiteral("解除黑名单"),
                                   QStringLiteral("确定将「") + nameOf(user) + QStringLiteral("」移出黑名单吗？"),
                                   {.confirmText = QStringLiteral("解除"), .confirmDestructive = true, .width = 420});
    const std::optional<bool> confirmed = co_await std::move(ask);
    if (!self)
        co_return;
    // An empty result counts as a no, just like an explicit false. The id must leave m_busy here,
    // or the user's button would stay dead.
    if (confirmed != true) {
        m_busy.remove(*uid);
        co_return;
    }

    // Taken away at once; remembered with its place to be put back.
    const auto sameUser = [uid](const Json &u) { return userIdOf(u) == uid; };
    const auto at = std::find_if(m_users.cbegin(), m_users.cend(), sameUser);
    // Taken after the question, as the list may have changed while it was open. With rows A, B, C
    // and B to go, `place` is 1. If a reload has already dropped the user, `place` is the list's
    // size and `taken` stays empty, so putting back inserts nothing.
    const qsizetype place = at == m_users.cend() ? m_users.size() : at - m_users.cbegin();
    QList<Json> taken;
    // Copies all records with this id, not just the first, because removeIf() below drops them
    // all. `uid` holds a value here, so records without an id never match.
    std::copy_if(m_users.cbegin(), m_users.cend(), std::back_inserter(taken), sameUser);
    m_users.removeIf(sameUser);
    rebuild();
    // A reload that landed meanwhile may have brought the row back already: never twice.
    const auto putBack = [this, &taken, place, sameUser] {
        if (std::any_of(m_users.cbegin(), m_users.cend(), sameUser))
            return;
        // The list may have shrunk during the wait: with `place` 4 and only 2 rows left, the row
        // goes in at 2, the end. Inserting beyond the size is not allowed in a QList.
        qsizetype i = std::min(place, m_users.size());
        for (const Json &u : taken)
            m_users.insert(i++, u);
        rebuild();
    };

    try {
        auto task = FriendService::instance().unblockFriendOutcome(*uid);
        const FriendOutcome outcome = co_await std::move(task);
        if (!self || AuthStore::instance().uid() != me)
            co_return;
        // Released before the row can come back, so that its button works again at once.
        m_busy.remove(*uid);
        if (outcome.ok) {
            TopToast::showGlobal(QStringLiteral("已解除拉黑"));
        } else {
            // Refused: the server's text, the row back, and the list as the server has it.
            TopToast::showGlobal(outcome.message, Theme::color(Theme::kAccentRed));
            putBack();
            // Without the loading state, so the restored row stays in view until the fresh list
            // replaces it. load() catches its own exceptions, so a failed reload neither removes
            // the row nor ends up in the handler below.
            co_await load(false);
        }
    } catch (const std::exception &) {
        if (!self)
            co_return;
        m_busy.remove(*uid);
        putBack();
        TopToast::showGlobal(QStringLiteral("解除失败，请重试"), Theme::color(Theme::kAccentRed));
    }
}

void BlackListContent::rebuild()
{
    // Loading wins over the rows: changes to m_users made while it is set show up only with the
    // rebuild() that follows its clearing.
    if (m_loading) {
        m_list->showLoading();
        return;
    }
    QList<QWidget *> rows;
    rows.reserve(m_users.size());
    for (const Json &u : m_users)
        rows.append(buildItem(u));
    m_list->setRows(rows);
}

// The row is returned without a parent, and the caller hands it to the list. Its label, avatar and
// button are children of the row and go with it.
QWidget *BlackListContent::buildItem(const Json &user)
{
    auto *row = new Pressable();
    row->setObjectName(QStringLiteral("blockedRow"));
    row->setHoverShade(kRowHover);
    auto *lay = new QHBoxLayout(row);
    lay->setContentsMargins(16, 12, 16, 12);
    lay->setSpacing(0);
    const QString name = nameOf(user);
    lay->addWidget(new LetterAvatar(avatarname::person(userIdOf(user).value_or(0), name), 40, json::str(user, "avatar"), row));
    lay->addSpacing(12);
    lay->addWidget(new RowText(name, 14.5, QFont::Medium, QColor(0x1F, 0x1F, 0x1F), row), 1);
    lay->addSpacing(10);
    auto *button = new RowOutlineButton(QStringLiteral("解除拉黑"), kRed, kRed, QSize(80, 32), row);
    button->setObjectName(QStringLiteral("unblock"));
    QPointer<BlackListContent> self(this);
    // The lambda keeps its own copy of the record, so the click still has its user after load() or
    // unblock() has changed m_users.
    connect(button, &QAbstractButton::clicked, this, [self, user] {
        if (self)
            self->confirmUnblock(user);
    });
    lay->addWidget(button);
    return row;
}
