/*
 * Builds the main window's three columns and decides what the second and third show. Tab changes
 * go through selectTab to rebuildColumn, which replaces the list page; opening or closing a
 * conversation sets m_convId, m_targetId and m_isGroup and then calls rebuildChatPane, which makes
 * the pane match them. Store signals refresh the rail's profile and badges and close a group chat
 * that has disappeared. The first show starts the application-wide parts: the event filter, the
 * update check and the controller callbacks through which other code opens and closes chats here.
 */
#include "features_desktop/root/desktop_root_page.h"

#include "features_desktop/chat/desktop_chat_input.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "features_desktop/chat/desktop_message_list.h"

#include "core/app/desktop_root_controller.h"
#include "core/auth/auth_store.h"
#include "core/models/im_constants.h"
#include "core/notify/notification_service.h"
#include "core/store/chat_store.h"
#include "core/store/group_store.h"
#include "core/update/update_service_pc.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/chat_list_page.h"
#include "features_desktop/chat/pc_chat_list_controller.h"
#include "features_desktop/chat/system_notify_page_pc.h"
#include "features_desktop/contacts/contact_list_page.h"
#include "features_desktop/contacts/new_friend_dialog_content.h"
#include "features_desktop/group/group_list_page.h"
#include "features_desktop/root/desktop_nav_rail.h"
#include "features_desktop/root/profile_menu.h"
#include "platform/ui/window_manager.h"
#include "widgets/desktop_popup.h"
#include "widgets/pc/desktop_title_bar.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kColumnWidth = 270;
constexpr int kStripHeight = 30;
const QColor kLine(0xE5, 0xE5, 0xE5);

QWidget *vline(QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setFixedWidth(1);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, kLine);
    w->setPalette(pal);
    return w;
}

void fill(QWidget *w, const QColor &c)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
}

// The smaller id goes first, so both sides of a chat get the same number: 7 and 12 give 700000012
// in either order. Ids must stay below 100000000, or two pairs could share a result.
qint64 privateConvId(qint64 a, qint64 b) { return qMin(a, b) * 100000000LL + qMax(a, b); }

} // namespace

DesktopRootPage::DesktopRootPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DesktopRootPage"));
    fill(this, QColor(0xF3, 0xF3, 0xF3));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_rail = new DesktopNavRail(this);
    row->addWidget(m_rail);
    row->addWidget(vline(this));

    m_column = new QWidget(this);
    m_column->setFixedWidth(kColumnWidth);
    fill(m_column, Qt::white);
    new QVBoxLayout(m_column);
    m_column->layout()->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_column);
    row->addWidget(vline(this));

    auto *pane = new QWidget(this);
    auto *paneCol = new QVBoxLayout(pane);
    paneCol->setContentsMargins(0, 0, 0, 0);
    paneCol->setSpacing(0);
    auto *bar = new QWidget(pane);
    bar->setObjectName(QStringLiteral("chatTitleBar"));
    bar->setFixedHeight(kStripHeight);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    barRow->addStretch(1);
    m_min = new TitleBarButton(TitleBarButton::Icon::Minimize, {40, 30}, bar);
    m_max = new TitleBarButton(TitleBarButton::Icon::Maximize, {40, 30}, bar);
    m_third = new TitleBarButton(TitleBarButton::Icon::Close, {40, 30}, bar);
    barRow->addWidget(m_min);
    barRow->addWidget(m_max);
    barRow->addWidget(m_third);
    new WindowDragArea(bar);
    paneCol->addWidget(bar);
    m_paneBody = new QWidget(pane);
    // The placeholder stays in this stack for the page's whole life; a chat page is added beside
    // it and deleted when its conversation closes or changes.
    m_paneStack = new QStackedLayout(m_paneBody);
    m_placeholder = new QLabel(QStringLiteral("未选择聊天"), m_paneBody);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:16px;"));
    m_paneStack->addWidget(m_placeholder);
    paneCol->addWidget(m_paneBody, 1);
    row->addWidget(pane, 1);

    connect(m_min, &QAbstractButton::clicked, this, &DesktopRootPage::onMinimize);
    connect(m_max, &QAbstractButton::clicked, this, [] { WindowManager::instance().toggleMaximize(); });
    connect(m_third, &QAbstractButton::clicked, this, &DesktopRootPage::onThirdButton);
    connect(m_rail, &DesktopNavRail::tabClicked, this, &DesktopRootPage::onTabClicked);
    connect(m_rail, &DesktopNavRail::chatsDoubleClicked, this, &DesktopRootPage::onChatsDoubleClicked);

    connect(&AuthStore::instance(), &AuthStore::changed, this, &DesktopRootPage::refreshProfile);
    // One change of the chat store runs both slots, in the order they are connected: the badges
    // first, then the check for a vanished group.
    connect(&ChatStore::instance(), &ChatStore::changed, this, &DesktopRootPage::refreshFromChatStore);
    connect(&ChatStore::instance(), &ChatStore::changed, this, &DesktopRootPage::closeGroupIfGone);
    connect(&GroupStore::instance(), &GroupStore::changed, this, &DesktopRootPage::closeGroupIfGone);

    // Called directly because m_tab is already 0, and selectTab(0) would return without building
    // anything. The two refreshes fill the rail with what the stores hold now, as their signals
    // report only later changes.
    rebuildColumn();
    refreshProfile();
    refreshFromChatStore();
}

DesktopRootPage::~DesktopRootPage()
{
    // The filter is installed in start(), so a page that was never shown has none to remove.
    if (m_started)
        qApp->removeEventFilter(this);
}

void DesktopRootPage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A window can be shown many times, for instance after being hidden; the filter, the update
    // check and the callbacks are set up on the first show only.
    if (!m_started)
        start();
}

void DesktopRootPage::start()
{
    m_started = true;
    qApp->installEventFilter(this);
    // In the background: the red dot of the profile menu, and an update offer if there is one.
    UpdateServicePc &update = UpdateServicePc::instance();
    update.refreshDot();
    update.check(this, false);
    installControllerCallbacks();
}

void DesktopRootPage::installControllerCallbacks()
{
    // The callbacks live in a shared controller and not in this page, so each one checks a
    // QPointer before it touches the page.
    QPointer<DesktopRootPage> self(this);
    DesktopRootController &c = desktopRootController();
    c.onOpenChat = [self](qint64 convId, qint64 targetId, bool isGroup) {
        if (!self)
            return;
        // The tab is switched first so that the chat list stands beside the conversation;
        // selectTab does nothing if it is already showing.
        self->selectTab(0);
        self->openConversation(convId, targetId, isGroup);
    };
    c.onOpenNewFriend = [self] {
        if (!self)
            return;
        NewFriendDialogContent::showPopup(self);
    };
    c.onOpenSystemNotify = [self] {
        if (!self)
            return;
        DesktopPopup::show(self, new SystemNotifyPagePC(SystemConvId), QStringLiteral("系统通知"),
                           {.minWidth = 520, .maxWidth = 720, .minHeight = 520, .maxHeight = 760, .showBack = true});
    };
    c.onCloseChat = [self] {
        if (self)
            self->closeConversation();
    };
}

QWidget *DesktopRootPage::keysHome() const
{
    // isVisibleTo asks whether the page would show if this window did, so the answer does not
    // depend on the window itself being on screen.
    if (!m_chatPage || !m_chatPage->isVisibleTo(this))
        return nullptr;
    QWidget *edit = m_chatPage->input()->textEdit();
    // Hidden in multi-select: the keys stay where they were.
    return edit->isVisibleTo(this) && edit->isEnabled() ? edit : nullptr;
}

void DesktopRootPage::selectTab(int tab)
{
    // Choosing the current tab again must not reach rebuildColumn, which would throw away the
    // state of the page in view. The range test also protects the rail's three items and the
    // switch in rebuildColumn.
    if (tab < 0 || tab > 2 || tab == m_tab)
        return;
    m_tab = tab;
    m_rail->setSelected(tab);
    rebuildColumn();
}

void DesktopRootPage::rebuildColumn()
{
    // Only the selected tab's page exists: leaving a tab discards its state. A shortcut
    // can switch tabs while its key is still on the way to a field of the old page.
    if (m_columnPage) {
        // The old page stays in the layout until the event loop deletes it. Hidden, it takes no
        // room beside the new page in the meantime.
        m_columnPage->hide();
        m_columnPage->deleteLater();
    }
    QPointer<DesktopRootPage> self(this);
    switch (m_tab) {
    case 0:
        m_columnPage = new ChatListPage(
            [self](qint64 convId, bool isGroup, qint64 targetId) {
                if (!self)
                    return;
                // The list passes isGroup before targetId, while openConversation takes targetId
                // before isGroup. bool and qint64 convert to each other silently, so a swap here
                // would still compile.
                NotificationService::instance().markReadAll();
                self->openConversation(convId, targetId, isGroup);
            },
            m_column);
        connect(static_cast<ChatListPage *>(m_columnPage), &ChatListPage::conversationDeleted, this,
                [this](qint64 convId) {
                    if (m_convId == convId)
                        closeConversation();
                });
        break;
    case 1:
        m_columnPage = new ContactListPage(
            [self](qint64 uid) {
                // A contact has only a user id, so the conversation id is worked out from the
                // pair; the contact's uid becomes the target.
                if (self)
                    self->openConversation(privateConvId(AuthStore::instance().uid(), uid), uid, false);
            },
            m_column);
        break;
    default:
        m_columnPage = new GroupListPage(
            [self](qint64 groupId) {
                // For a group the conversation id and the target id are the same number.
                if (self)
                    self->openConversation(groupId, groupId, true);
            },
            m_column);
        break;
    }
    m_column->layout()->addWidget(m_columnPage);
    // The strip is made once and outlives the pages. It lies over the top 30 px of the column
    // outside the layout, which is why its geometry is set by hand and why it is raised after each
    // new page, which would otherwise cover it.
    if (!m_columnStrip) {
        m_columnStrip = new QWidget(m_column);
        m_columnStrip->setObjectName(QStringLiteral("columnDragStrip"));
        new WindowDragArea(m_columnStrip);
    }
    m_columnStrip->setGeometry(0, 0, kColumnWidth, kStripHeight);
    m_columnStrip->raise();
}

void DesktopRootPage::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    m_rail->placeBadges();
}

void DesktopRootPage::openConversation(qint64 convId, qint64 targetId, bool isGroup)
{
    m_convId = convId;
    m_targetId = targetId;
    m_isGroup = isGroup;
    // Remembers whether the group was known at opening. If it was not, closeGroupIfGone must not
    // take its absence as having left it, and waits until the store has held it once.
    m_groupSeen = isGroup && GroupStore::instance().getGroup(targetId) != nullptr;
    rebuildChatPane();
}

void DesktopRootPage::closeGroupIfGone()
{
    // A group the user left, was removed from or that was dissolved: its chat closes once
    // both the group and its conversation are gone.
    if (!m_convId || !m_isGroup)
        return;
    // Runs on changes of either store, so it does not matter which of the two drops its record
    // first. A group opened before the group store holds it keeps its chat: m_groupSeen turns true
    // when it appears, and only a later absence counts.
    if (GroupStore::instance().getGroup(*m_targetId)) {
        m_groupSeen = true;
        return;
    }
    if (m_groupSeen && !ChatStore::instance().conversation(*m_convId))
        closeConversation();
}

void DesktopRootPage::closeConversation()
{
    // Clears only this page's own record; callers that also want the chat store to forget the
    // current conversation do that themselves beforehand. m_groupSeen may keep its old value,
    // since closeGroupIfGone returns without an open id and openConversation sets it anew.
    m_convId.reset();
    m_targetId.reset();
    m_isGroup = false;
    rebuildChatPane();
}

void DesktopRootPage::rebuildChatPane()
{
    if (!m_convId) {
        // Deleting the page also takes it out of the stack, and the QPointer turns null, so
        // chatPage() and keysHome() see no page from here on. With no page open this deletes null,
        // which does nothing.
        delete m_chatPage;
        fill(m_paneBody, QColor(0xF3, 0xF3, 0xF3));
        m_paneStack->setCurrentWidget(m_placeholder);
        return;
    }
    // The pane is keyed by the conversation id: the same one keeps its pane.
    if (m_chatPage && m_chatPage->convId() == *m_convId)
        return;
    // The old page goes before the new one is built, so the pane never holds two conversations at
    // once.
    delete m_chatPage;
    m_chatPage = new ChatDesktopPage(*m_convId, *m_targetId, m_isGroup, m_paneBody);
    m_paneStack->addWidget(m_chatPage);
    m_paneStack->setCurrentWidget(m_chatPage);
    fill(m_paneBody, Qt::white);
}

void DesktopRootPage::onMinimize()
{
    // Minimising also leaves the conversation: after the window is restored the placeholder shows,
    // not the chat.
    ChatStore::instance().setCurrentConv(std::nullopt);
    closeConversation();
    WindowManager::instance().minimize();
}

void DesktopRootPage::onThirdButton()
{
    // Never closes the window: with no chat open it minimises.
    if (m_convId) {
        ChatStore::instance().setCurrentConv(std::nullopt);
        closeConversation();
    } else
        WindowManager::instance().minimize();
}

void DesktopRootPage::onTabClicked(int tab)
{
    // A click on the chats tab while it is shown goes to the first unread conversation.
    if (tab == 0 && m_tab == 0) {
        PcChatListController *c = PcChatListController::instance();
        // Both the controller and its callback can be absent, in which case the click does
        // nothing.
        if (c && c->scrollToFirstUnread)
            c->scrollToFirstUnread();
        return;
    }
    selectTab(tab);
}

void DesktopRootPage::onChatsDoubleClicked()
{
    selectTab(0);
    // selectTab may have only just created the chat list, so the scroll waits for the next turn of
    // the event loop. With this page as context the call is dropped if the page is destroyed
    // first.
    QTimer::singleShot(0, this, [] {
        PcChatListController *c = PcChatListController::instance();
        if (c && c->scrollToFirstUnread)
            c->scrollToFirstUnread();
    });
}

void DesktopRootPage::refreshProfile()
{
    const AuthStore &a = AuthStore::instance();
    m_rail->profileMenu()->setUser(a.avatar(), a.nickname());
}

void DesktopRootPage::refreshFromChatStore()
{
    // The badges are redrawn only when what they show changes.
    const ChatStore &store = ChatStore::instance();
    // The clamp makes the cast to int fit and stops redraws nobody would see: 25000 and 30000 both
    // become 1000, shown as "99+", and the comparison below finds no change.
    const int unread = int(std::clamp<qint64>(store.totalUnread(), 0, 1000));
    const bool connecting = store.isConnecting();
    const bool connected = store.isConnected();
    bool moved = false;
    if (unread != m_rail->unreadBadge()->count()) {
        m_rail->unreadBadge()->setCount(unread);
        moved = true;
    }
    // m_linkShown is empty until the first call, so the first state is handed on whatever it is;
    // after that only a different pair is.
    if (!m_linkShown || m_linkShown->first != connecting || m_linkShown->second != connected) {
        m_linkShown = {connecting, connected};
        m_rail->connectionBadge()->setState(connecting, connected);
        moved = true;
    }
    if (moved)
        m_rail->placeBadges();
}

// A click that gave the keys to a widget of the window that takes no text (a list, a row, a
// switch, a label), with the left button or the right one of a context menu: while a chat is
// open they go on to its input, so what is typed next is never dropped. Text fields and text
// views keep them, and so do the messages after a left click (the text selected there is
// copied from there; letters typed go on to the input all the same).
bool DesktopRootPage::sendClickedKeysHome(QWidget *w)
{
    QWidget *home = keysHome();
    // isAncestorOf holds only for widgets within the same window, so separate dialogs and popup
    // windows keep their focus.
    if (!home || w == home || !isAncestorOf(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w)
        || qobject_cast<QPlainTextEdit *>(w))
        return false;
    // Left must be the only button held: a right click on the messages falls through and sends the
    // keys to the input.
    if (w == m_chatPage->messageList() && QGuiApplication::mouseButtons() == Qt::LeftButton)
        return false;
    // The reason matters: the event filter reacts to MouseFocusReason alone, so this focus change
    // does not bring it back here.
    home->setFocus(Qt::OtherFocusReason);
    return true;
}

bool DesktopRootPage::eventFilter(QObject *obj, QEvent *e)
{
    // This filter sees the events of the whole application. Returning true keeps the clicked
    // widget from handling a focus it has already lost to the input.
    if (e->type() == QEvent::FocusIn && obj->isWidgetType()
        && static_cast<QFocusEvent *>(e)->reason() == Qt::MouseFocusReason
        && sendClickedKeysHome(static_cast<QWidget *>(obj)))
        return true;
    if (e->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(e);
        // Main-keyboard digits only; held keys switch once. The key still reaches the
        // focused field.
        if (!ke->isAutoRepeat() && (ke->modifiers() & Qt::ControlModifier) && !(ke->modifiers() & Qt::KeypadModifier)) {
            // Ctrl+2 gives Key_2 - Key_1 = 1, the contacts tab. One press can pass this filter
            // several times on its way through the window and parent widgets; selectTab ignores
            // the repeats because the tab is already current.
            const int key = ke->key();
            if (key >= Qt::Key_1 && key <= Qt::Key_3)
                selectTab(key - Qt::Key_1);
        }
    }
    return QWidget::eventFilter(obj, e);
}
