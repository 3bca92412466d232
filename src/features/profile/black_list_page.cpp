/*
 * Loads the list of blocked users and shows one of three stacked pages: a spinner, a "无" text or a
 * scrolling card of rows. The loading flag and the user list decide which one is current, and
 * rebuild() turns them into the visible state. Rows are costly widgets, so they are added in
 * batches as the user scrolls, with m_shown counting how many users already have one. A row with a
 * known user id opens that user's profile.
 */
#include "features/profile/black_list_page.h"

#include "core/api/api_client.h"
#include "core/api/friend_service.h"
#include "core/auth/auth_store.h"
#include "core/store/avatar_names.h"
#include "features/friend/friend_detail_page.h"
#include "widgets/app_navigator.h"
#include "widgets/letter_avatar.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/mobile_settings.h"
#include "widgets/rounded_panel.h"
#include "widgets/setting_cell.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

BlackListPage::BlackListPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BlackListPage"));
    const QColor ground = Theme::color(Theme::kPageBackground);
    QVBoxLayout *col = mobilepage::column(this, ground, new MobileAppBar(QStringLiteral("黑名单")));
    auto *host = new QWidget(this);
    m_states = new QStackedLayout(host);
    col->addWidget(host, 1);

    m_spinnerPage = new QWidget(host);
    auto *spin = new QVBoxLayout(m_spinnerPage);
    spin->addWidget(new Spinner(28, Theme::color(Theme::kGreen), m_spinnerPage), 0, Qt::AlignCenter);
    m_states->addWidget(m_spinnerPage);

    m_emptyPage = new QWidget(host);
    auto *empty = new QVBoxLayout(m_emptyPage);
    empty->setContentsMargins(0, 60, 0, 0);
    auto *none = new QLabel(QStringLiteral("无"), m_emptyPage);
    none->setObjectName(QStringLiteral("blackListEmpty"));
    none->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:14px;"));
    empty->addWidget(none, 0, Qt::AlignHCenter | Qt::AlignTop);
    empty->addStretch(1);
    m_states->addWidget(m_emptyPage);

    auto *listHost = new QWidget(host);
    QVBoxLayout *listCol = new QVBoxLayout(listHost);
    listCol->setContentsMargins(0, 0, 0, 0);
    QWidget *body = mobilepage::scrollingBody(listCol, ground);
    // QScrollArea puts its widget inside a viewport, so the scroll area is two parents up from the
    // body. Should that nesting change, the cast gives null, the signal stays unconnected and only
    // the first batch of rows appears.
    m_scroll = qobject_cast<QScrollArea *>(body->parentWidget()->parentWidget());
    if (m_scroll)
        connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &BlackListPage::onScrolled);
    m_listColumn = new QVBoxLayout(body);
    const int m = mobilesettings::kPageMargin;
    m_listColumn->setContentsMargins(m, m, m, m);
    // The stretch goes in first and rebuild() inserts the card at index 0, above it, so a short
    // list stays at the top.
    m_listColumn->addStretch(1);
    m_listPage = listHost;
    m_states->addWidget(m_listPage);

    // Needs all three pages in the stack. With m_loading still true it selects the spinner, which
    // is on screen while load() waits for the reply.
    rebuild();
    load();
}

// There is no card before the first non-empty result, and the list is then empty. Later it holds
// only the rows made so far, which can be fewer than users().
QList<SettingCell *> BlackListPage::rows() const
{
    return m_card ? m_card->findChildren<SettingCell *>(QStringLiteral("entryRow")) : QList<SettingCell *>();
}

bool BlackListPage::showsEmpty() const { return m_states->currentWidget() == m_emptyPage; }

QCoro::Task<void> BlackListPage::load()
{
    QPointer<BlackListPage> self(this);
    // Remembered before the request, to tell afterwards whether the reply still belongs to the
    // signed-in user.
    const qint64 uid = AuthStore::instance().uid();
    QList<Json> users;
    try {
        auto task = FriendService::instance().getBlocklist();
        users = co_await std::move(task);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 获取黑名单失败: ") + QString::fromUtf8(e.what());
    }
    if (!AppNavigator::isOpen(self))
        co_return;
    // Cleared on failure too, and before rebuild(), which would otherwise keep the spinner. A
    // failed request leaves the list empty, as does a reply that arrives under another uid.
    m_loading = false;
    if (AuthStore::instance().uid() == uid)
        m_users = std::move(users);
    rebuild();
}

void BlackListPage::rebuild()
{
    if (m_loading) {
        m_states->setCurrentWidget(m_spinnerPage);
        return;
    }
    if (m_users.isEmpty()) {
        m_states->setCurrentWidget(m_emptyPage);
        return;
    }
    // Deleting the card deletes its rows as well, and deleting null does nothing on the first run.
    // The count must go back to 0, because addPage() continues from it and would skip users in the
    // new card.
    delete m_card;
    m_shown = 0;
    m_card = mobilesettings::card(m_listPage, &m_cardRows);
    addPage();
    m_listColumn->insertWidget(0, m_card);
    m_states->setCurrentWidget(m_listPage);
}

// With a maximum of 6000 and a height of 600, scrolling to 4800 or beyond adds a batch. The larger
// card then raises the maximum, so the next batch waits for further scrolling.
void BlackListPage::onScrolled(int value)
{
    // Within two screens of the end: the next page.
    if (m_card && m_shown < m_users.size() && value >= m_scroll->verticalScrollBar()->maximum() - 2 * m_scroll->height())
        addPage();
}

void BlackListPage::addPage()
{
    QWidget *card = m_card;
    QVBoxLayout *rows = m_cardRows;
    // With 250 users the batches end at 100, 200 and 250; the minimum keeps the last one inside
    // the list.
    const int end = std::min<int>(m_shown + kPageRows, int(m_users.size()));
    for (int i = m_shown; i < end; ++i) {
        const Json &user = m_users[i];
        // Tests the index in the whole list and not in the batch, so row 100, the first of the
        // second batch, also gets a divider above it.
        if (i > 0)
            rows->addWidget(mobilesettings::divider(card, 16, 16));
        const QString name = FriendService::blockedName(user);
        const AvatarSource avatar = ApiClient::resolveAvatar(json::str(user, "avatar"));
        auto *pic = new LetterAvatar(avatarname::person(FriendService::blockedUserId(user).value_or(0), name), 44,
                                     avatar.kind == AvatarSource::Kind::Network ? avatar.value : QString());
        auto *content = new QWidget();
        // Mouse events pass through the avatar and the name, so the cell around them receives the
        // press.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *lay = new QHBoxLayout(content);
        lay->setContentsMargins(16, 10, 16, 10);
        lay->setSpacing(12);
        pic->setParent(content);
        lay->addWidget(pic);
        auto *label = new QLabel(name, content);
        label->setObjectName(QStringLiteral("blockedName"));
        // The name is text from the server; without this, QLabel could take tags in it for rich
        // text.
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(QStringLiteral("color:rgba(0,0,0,222);font-size:16px;"));
        lay->addWidget(label, 1);
        const std::optional<qint64> userId = FriendService::blockedUserId(user);
        SettingCell::Args args;
        args.content = content;
        args.margin = 0;
        // An entry without a user id is still listed but has no tap action. The id is captured by
        // value, as the handler outlives this loop.
        if (userId)
            args.onTap = [this, id = *userId] {
                if (AppNavigator *nav = AppNavigator::of(this))
                    nav->push(new FriendDetailPage(id));
            };
        auto *row = new SettingCell(std::move(args), card);
        row->setObjectName(QStringLiteral("entryRow"));
        row->setAccessibleName(name);
        row->setBackground(Qt::transparent);
        row->setRadius(mobilesettings::kCardRadius);
        row->setPressedShade(Theme::color(Theme::kPressShade));
        row->setCursor(Qt::PointingHandCursor);
        rows->addWidget(row);
    }
    m_shown = end;
}
