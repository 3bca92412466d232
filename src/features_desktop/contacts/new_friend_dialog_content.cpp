/*
 * Shows the received friend requests as rows and sends the user's answers to the server.
 * loadRequests() fetches the list into m_requests, and rebuild() turns it into widgets for the
 * PopupRowList. A click on a button runs handle(), which marks the id in m_busy, sends the answer,
 * reads the list again and then releases the id. The coroutines run on after their caller returns,
 * so after a wait they check that the widget still exists and, before using an answer, that the
 * same user is signed in. m_rowsById links an id to its current row and has to be renewed whenever
 * the rows are.
 */
#include "features_desktop/contacts/new_friend_dialog_content.h"

#include "core/api/api_client.h"
#include "core/api/friend_service.h"
#include "core/auth/auth_store.h"
#include "core/store/avatar_names.h"
#include "core/store/friend_store.h"
#include "features_desktop/contacts/popup_row_list.h"
#include "utils/shown_text.h"
#include "widgets/desktop_popup.h"
#include "widgets/hover_button.h"
#include "widgets/letter_avatar.h"
#include "widgets/pressable.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <exception>

namespace {

const QColor kGreen(0x07, 0xC1, 0x60);
const QColor kGrey(0x9E, 0x9E, 0x9E);
const QColor kRed(0xFA, 0x51, 0x51);
const QColor kRowHover(0xF5, 0xF5, 0xF5);

QWidget *statusText(const QString &text, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("font-size:13px;color:%1;").arg(color.name()));
    return label;
}

// A text of the request as its row shows it: a name or greeting from outside may be megabytes.
QString shownField(const Json &request, const char *key, const QString &fallback)
{
    // The key is looked up only after it is known to exist. A missing, null or numeric value gives
    // the fallback; an empty string is a string and does not.
    const bool text = request.is_object() && request.contains(key) && request.find(key)->is_string();
    return text ? showntext::boundedField(request, key) : fallback;
}

} // namespace

NewFriendDialogContent::NewFriendDialogContent(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("NewFriendDialogContent"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_list = new PopupRowList(QStringLiteral("暂无好友申请"), 8, -1, this);
    lay->addWidget(m_list);
    // Must come after m_list is set: the coroutine runs at once up to its first wait, and
    // rebuild() uses the list in that part.
    loadRequests(true);
}

QCoro::Task<QVariant> NewFriendDialogContent::showPopup(QWidget *context)
{
    return DesktopPopup::show(context, new NewFriendDialogContent(), QStringLiteral("新的朋友"),
                              {.minWidth = 520, .maxWidth = 620, .minHeight = 520, .maxHeight = 700, .showBack = true});
}

// 0 stands for "no id": rebuild() does not register such a row and handle() ignores it.
qint64 NewFriendDialogContent::requestId(const Json &request) { return json::int64(request, "id", 0); }

// 0 is pending, 1 accepted, 2 refused. A request without a status counts as pending and gets the
// buttons.
int NewFriendDialogContent::requestStatus(const Json &request) { return int(json::int64(request, "status", 0)); }

QCoro::Task<void> NewFriendDialogContent::loadRequests(bool showLoading)
{
    QPointer<NewFriendDialogContent> self(this);
    // Remembered before the wait, so that a list fetched for one account is not shown to another
    // that signed in meanwhile.
    const qint64 me = AuthStore::instance().uid();
    if (showLoading) {
        m_loading = true;
        rebuild();
    }
    try {
        auto task = FriendService::instance().getRequests();
        QList<Json> found = co_await std::move(task);
        if (!self || AuthStore::instance().uid() != me)
            co_return;
        // Every request becomes a row of widgets, hence the cap: of 301 requests the first 300 are
        // kept.
        m_requests = found.mid(0, kMaxPopupRows);
        rebuild();
    } catch (const std::exception &) {
        if (self)
            TopToast::showGlobal(QStringLiteral("加载失败，请稍后重试"), Theme::color(Theme::kAccentRed));
    }
    if (!self)
        co_return;
    // Reached after a failed load too. m_requests is then unchanged, so the earlier rows come
    // back, or the empty text if the first load failed. The flag has to be cleared first, because
    // rebuild() shows only the spinner while it is set.
    m_loading = false;
    rebuild();
}

// A refusal (code other than 200) keeps the request as it was: its text is shown in red
// and the list is read again.
QCoro::Task<void> NewFriendDialogContent::handle(qint64 id, int status)
{
    // Stops a second answer while the first is on its way, whether it comes from a button or from
    // accept() and reject().
    if (id == 0 || m_busy.contains(id))
        co_return;
    // The popup may be closed during the wait, which destroys this widget while the coroutine goes
    // on; no member may be touched before this pointer is tested.
    QPointer<NewFriendDialogContent> self(this);
    const qint64 me = AuthStore::instance().uid();
    m_busy.insert(id);
    refreshRow(id);
    try {
        auto task = FriendService::instance().handleRequestOutcome(id, status);
        const FriendOutcome outcome = co_await std::move(task);
        if (!self || AuthStore::instance().uid() != me)
            co_return;
        if (outcome.ok)
            TopToast::showGlobal(outcome.message);
        else
            TopToast::showGlobal(outcome.message, Theme::color(Theme::kAccentRed));
        // A new friend shows in the contacts list at once.
        if (outcome.ok && status == 1)
            FriendStore::instance().syncFromServer();
        // Awaited while the id is still in m_busy, so the buttons stay disabled until the list has
        // been read again. A std::exception from the request is caught inside loadRequests() and
        // does not reach the handler below.
        co_await loadRequests(false);
    } catch (const std::exception &) {
        if (self)
            TopToast::showGlobal(QStringLiteral("操作失败，请重试"), Theme::color(Theme::kAccentRed));
    }
    if (!self)
        co_return;
    // Also reached after an exception, which makes the request answerable again. If the new list
    // shows it as answered, its row has no buttons and refreshRow() does nothing.
    m_busy.remove(id);
    refreshRow(id);
}

void NewFriendDialogContent::rebuild()
{
    // The old rows and their map entries stay as they are here, since showLoading() only switches
    // the page.
    if (m_loading) {
        m_list->showLoading();
        return;
    }
    // setRows() below discards the old rows, so the pointers to them must go as well.
    m_rowsById.clear();
    QList<QWidget *> rows;
    rows.reserve(m_requests.size());
    for (const Json &r : m_requests) {
        QWidget *row = buildRow(r);
        // A row without an id is shown but cannot be found by id. If two requests share an id, the
        // later row takes the entry.
        if (const qint64 id = requestId(r))
            m_rowsById.insert(id, row);
        rows.append(row);
    }
    m_list->setRows(rows);
    // Freshly built rows have enabled buttons; this puts the busy look back on requests whose
    // answer is still under way. It needs the filled map.
    for (qint64 id : std::as_const(m_busy))
        refreshRow(id);
}

// Finds the button by the object name that buildRow() gives it. Null for an unknown id and for a
// request already answered, whose row has a text in place of buttons.
QAbstractButton *NewFriendDialogContent::acceptButton(qint64 requestId) const
{
    QWidget *row = m_rowsById.value(requestId);
    return row ? row->findChild<QAbstractButton *>(QStringLiteral("accept")) : nullptr;
}

QAbstractButton *NewFriendDialogContent::rejectButton(qint64 requestId) const
{
    QWidget *row = m_rowsById.value(requestId);
    return row ? row->findChild<QAbstractButton *>(QStringLiteral("reject")) : nullptr;
}

void NewFriendDialogContent::refreshRow(qint64 id)
{
    const bool busy = m_busy.contains(id);
    QAbstractButton *accept = acceptButton(id);
    QAbstractButton *reject = rejectButton(id);
    if (!accept || !reject)
        return;
    accept->setEnabled(!busy);
    reject->setEnabled(!busy);
    // The label makes way for the spinner, which sits in the middle of the same button.
    accept->setText(busy ? QString() : QStringLiteral("同意"));
    if (auto *spinner = accept->findChild<Spinner *>())
        spinner->setVisible(busy);
}

QWidget *NewFriendDialogContent::buildRow(const Json &request)
{
    // Created without a parent; PopupRowList::setRows() puts it into the list and thereby takes
    // ownership.
    auto *row = new Pressable();
    row->setObjectName(QStringLiteral("requestRow"));
    row->setHoverShade(kRowHover);
    auto *lay = new QHBoxLayout(row);
    lay->setContentsMargins(16, 12, 16, 12);
    lay->setSpacing(0);
    const QString name = shownField(request, "nickname", QStringLiteral("未知用户"));
    const AvatarSource avatar = ApiClient::resolveAvatar(json::str(request, "avatar"));
    // Only an address that resolves to a network picture is passed on; anything else leaves an
    // empty picture address beside the name.
    lay->addWidget(new LetterAvatar(avatarname::person(json::int64(request, "fromUserId", 0), name), 44,
                                    avatar.kind == AvatarSource::Kind::Network ? avatar.value : QString(), row));
    lay->addSpacing(12);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(3);
    texts->addWidget(new RowText(name, 14.5, QFont::DemiBold, QColor(0x1F, 0x1F, 0x1F), row));
    texts->addWidget(new RowText(shownField(request, "content", QStringLiteral("请求添加你为朋友")), 13, QFont::Normal,
                                 kGrey, row));
    // The texts get all the spare width and may shrink to nothing, as RowText asks for no minimum,
    // so a long name does not push the buttons out of the row.
    lay->addLayout(texts, 1);
    lay->addSpacing(12);

    switch (requestStatus(request)) {
    case 0: {
        auto *reject = new RowOutlineButton(QStringLiteral("拒绝"), QColor(0x33, 0x33, 0x33), QColor(0xDD, 0xDD, 0xDD),
                                          QSize(64, 32), row);
        reject->setObjectName(QStringLiteral("reject"));
        auto *accept = new HoverButton(QStringLiteral("同意"), kGreen, Qt::white, row);
        accept->setObjectName(QStringLiteral("accept"));
        accept->setFixedSize(64, 32);
        accept->setDisabledBackground(QColor(0x6A, 0xDA, 0xA0)); // the spinner stays visible on it
        auto *spinner = new Spinner(14, Qt::white, accept, 2);
        // Centred by hand, as the button has no layout: x = (64 - 14) / 2 = 25, y = (32 - 14) / 2
        // = 9.
        spinner->move((64 - 14) / 2, (32 - 14) / 2);
        spinner->hide();
        // The id is all an answer needs: a copy of the whole request per button would copy
        // its megabyte texts again.
        QPointer<NewFriendDialogContent> self(this);
        const qint64 id = requestId(request);
        connect(reject, &QAbstractButton::clicked, this, [self, id] {
            if (self)
                self->handle(id, 2);
        });
        connect(accept, &QAbstractButton::clicked, this, [self, id] {
            if (self)
                self->handle(id, 1);
        });
        lay->addWidget(reject);
        lay->addSpacing(8);
        lay->addWidget(accept);
        break;
    }
    case 1:
        lay->addWidget(statusText(QStringLiteral("已同意"), kGrey, row));
        break;
    case 2:
        lay->addWidget(statusText(QStringLiteral("已拒绝"), kRed, row));
        break;
    // An unknown status shows the request with neither buttons nor a text.
    default:
        break;
    }
    return row;
}
