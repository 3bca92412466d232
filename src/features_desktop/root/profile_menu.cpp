/*
 * Shows the user's avatar and shortened name, and turns a left press on them into a popup menu.
 * Each menu entry carries a callback that passes its number to handleMenu, which awaits the
 * matching action. The widget can be destroyed while an action waits, so restore, clear and
 * sign-out each hold a QPointer to it and test that before touching the widget again. The menu is
 * built anew on each opening and held weakly, so m_menu turns null by itself once the menu is
 * deleted.
 */
#include "features_desktop/root/profile_menu.h"

#include "core/app/desktop_root_controller.h"
#include "core/auth/auth_service.h"
#include "core/auth/auth_store.h"
#include "core/backup/chat_backup_service.h"
#include "core/db/conversation_dao.h"
#include "core/db/message_dao.h"
#include "core/store/chat_store.h"
#include "core/update/update_service_pc.h"
#include "features_desktop/auth/scan_login_page.h"
#include "features_desktop/root/desktop_layers.h"
#include "platform/app_version.h"
#include "widgets/app_navigator.h"
#include "widgets/letter_avatar.h"
#include "widgets/pc/desktop_context_menu.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"
#include "utils/shown_text.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

ProfileMenu::ProfileMenu(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProfileMenu"));
    setCursor(Qt::PointingHandCursor);
    setFixedWidth(56);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);
    m_avatar = new LetterAvatar(QString(), 38, QString(), this);
    // Presses pass through the avatar and the name label to this widget, so mousePressEvent sees
    // them wherever they land.
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    lay->addWidget(m_avatar, 0, Qt::AlignHCenter);
    m_name = new QLabel(this);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setStyleSheet(QStringLiteral("color:#888888;font-size:11px;"));
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    lay->addWidget(m_name);
    // Needs the fixed width set above, since setUser cuts the name to width(); the empty nickname
    // shows the signed-out text.
    setUser(QString(), QString());
}

void ProfileMenu::setUser(const QString &avatar, const QString &nickname)
{
    m_avatar->setName(nickname);
    m_avatar->setAvatar(avatar);
    const QString shown = nickname.isEmpty() ? QStringLiteral("未登录") : nickname;
    // A tooltip is one line: a long name shows its start, not a strip wider than the screen.
    m_name->setToolTip(showntext::bounded(shown, showntext::kName));
    m_name->setText(showntext::elided(m_name->fontMetrics(), shown, Qt::ElideRight, width()));
    // The label's own text may be cut short, so the whole name is kept beside it for nicknameText,
    // which returns the signed-out text when there is no nickname.
    m_name->setProperty("fullText", shown);
}

QString ProfileMenu::nicknameText() const { return m_name->property("fullText").toString(); }

ProfileMenu::~ProfileMenu()
{
    if (m_menu)
        m_menu->dismiss();
}

// A menu that is already hidden but not yet deleted counts as closed here, while m_menu itself is
// still set.
DesktopContextMenu *ProfileMenu::menu() const { return m_menu && m_menu->isVisible() ? m_menu.data() : nullptr; }

void ProfileMenu::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // A press on the avatar while the menu is open only closes it (the menu's watcher has
    // already hidden it by the time the press gets here; it is deleted on the next turn).
    if (m_menu) {
        m_menu->dismiss();
        m_menu = nullptr;
        return;
    }
    openMenu();
}

void ProfileMenu::openMenu()
{
    if (m_menu)
        m_menu->dismiss();
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav)
        return;
    // The callbacks are held by the menu and may fire after this widget is gone; they then do
    // nothing.
    QPointer<ProfileMenu> self(this);
    // Binds one Entry value to a callback. The task handleMenu returns is dropped: a QCoro task
    // starts at once and runs on without its handle.
    const auto run = [self](int value) {
        return [self, value] {
            if (self)
                self->handleMenu(value);
        };
    };
    const QString version = appversion::versionName();
    // The version entry must stay first, because the update handler below sets the dot by index 0.
    QList<DesktopContextMenuEntry> entries{
        DesktopContextMenuItem{LineIcon::Update, QStringLiteral("检查版本"), run(CheckVersion), std::nullopt,
                               version.isEmpty() ? QString() : QStringLiteral("v") + version,
                               UpdateServicePc::instance().redDot()},
        DesktopContextMenuItem{LineIcon::Bell, QStringLiteral("新消息通知"), run(NotifySettings)},
        DesktopContextMenuItem{LineIcon::History, QStringLiteral("聊天记录恢复"), run(RestoreHistory)},
        DesktopContextMenuItem{LineIcon::Sweep, QStringLiteral("清理本地聊天记录"), run(ClearHistory)},
        DesktopContextMenuDivider{},
        DesktopContextMenuItem{LineIcon::Logout, QStringLiteral("退出登录"), run(Logout), Theme::color(Theme::kDanger)},
    };
    DesktopContextMenuGeometry geometry;
    geometry.width = kMenuWidth;
    geometry.verticalPadding = 6;
    geometry.fontPixelSize = 13;
    geometry.border = true;
    m_menu = showDesktopContextMenu(this, std::move(entries), QPoint(), geometry);
    if (!m_menu)
        return;
    // At the right of the avatar, its foot level with the profile block's, inside the window.
    const QPoint anchor = mapTo(nav, QPoint(width() + 4, height()));
    const int left = qMin(anchor.x(), nav->width() - m_menu->width() - geometry.edgeMargin);
    // The menu's foot sits at the anchor, but its top never leaves the window: anchor 700 with a
    // 240 high menu gives 460, anchor 200 gives -40 and so 0. The inner qMax keeps the upper bound
    // from falling below 0 when the menu is taller than the window.
    const int top = qBound(0, anchor.y() - m_menu->height(), qMax(0, nav->height() - m_menu->height()));
    m_menu->move(left, top);
    // The red dot follows the update check while the menu is open.
    DesktopContextMenu *menu = m_menu;
    // The menu is the connection's context, so the connection ends with it and the captured
    // pointer is not used afterwards.
    connect(&UpdateServicePc::instance(), &UpdateServicePc::changed, menu,
            [menu] { menu->setDot(0, UpdateServicePc::instance().redDot()); });
}

// Nothing here touches the widget after an await, so no QPointer is needed. A value outside Entry
// does nothing.
QCoro::Task<void> ProfileMenu::handleMenu(int value)
{
    switch (value) {
    case CheckVersion: {
        auto task = UpdateServicePc::instance().check(this);
        co_await std::move(task);
        break;
    }
    case NotifySettings: {
        auto task = desktoplayers::open(desktoplayers::Id::NotifySettings, this);
        co_await std::move(task);
        break;
    }
    case RestoreHistory: {
        auto task = restoreChatHistory();
        co_await std::move(task);
        break;
    }
    case ClearHistory: {
        auto task = clearChatHistory();
        co_await std::move(task);
        break;
    }
    case Logout: {
        auto task = logout();
        co_await std::move(task);
        break;
    }
    default:
        break;
    }
}

QCoro::Task<void> ProfileMenu::restoreChatHistory()
{
    QPointer<ProfileMenu> self(this);
    PcConfirmOptions opts;
    opts.confirmText = QStringLiteral("恢复");
    opts.barrierDismissible = false;
    auto ask = showPcConfirmDialog(this, QStringLiteral("聊天记录恢复"),
                                   QStringLiteral("将从云端最新备份恢复到本机，恢复后会覆盖本地数据，是否继续？"), opts);
    const std::optional<bool> answer = co_await std::move(ask);
    // The answer is optional: both a refusal and no answer at all stop here, before anything is
    // overwritten.
    if (!self || answer != true)
        co_return;
    TopToast::show(this, QStringLiteral("正在恢复…"));
    // restoreBackupCore is static, so the restore runs to its end even if this widget is destroyed
    // meanwhile.
    auto restore = restoreBackupCore();
    const RestoreFailure failure = co_await std::move(restore);
    // The outcome replaces the "正在恢复…" toast; a user gone meanwhile is told nothing.
    if (const QString text = restoreOutcomeText(failure); self && !text.isEmpty())
        TopToast::show(this, text);
}

QCoro::Task<RestoreFailure> ProfileMenu::restoreBackupCore()
{
    // The same restore as the mobile settings: one at a time, each step checking that the
    // user who asked is still signed in, the stores rebuilt from the restored file.
    auto restore = ChatBackupService::restoreWhy();
    co_return co_await std::move(restore);
}

QCoro::Task<void> ProfileMenu::clearChatHistory()
{
    QPointer<ProfileMenu> self(this);
    PcConfirmOptions opts;
    opts.confirmText = QStringLiteral("清空");
    opts.confirmDestructive = true;
    opts.barrierDismissible = false;
    auto ask = showPcConfirmDialog(this, QStringLiteral("清空聊天记录"),
                                   QStringLiteral("将删除所有本地聊天记录且不可恢复，是否继续？"), opts);
    const std::optional<bool> answer = co_await std::move(ask);
    if (!self || answer != true)
        co_return;
    // From here on only singletons and temporaries are used, so once confirmed the clearing goes
    // on without the widget; only the closing toast needs it.
    ChatStore &store = ChatStore::instance();
    store.forcePopChatRoom();
    try {
        // The stored rows go before the in-memory store, and the reload comes last, so it runs
        // against emptied tables. An exception at any step skips the remaining ones and the
        // success toast.
        MessageDAO().clear();
        ConversationDAO().clear();
        auto clear = store.clear();
        co_await std::move(clear);
        store.setCurrentConv(std::nullopt);
        // No chat is selected any more: the pane of the cleared one closes.
        if (const auto &close = desktopRootController().onCloseChat)
            close();
        auto reload = store.loadLocalCache();
        co_await std::move(reload);
    } catch (const std::exception &e) {
        qWarning() << "❌ 清空聊天记录失败:" << e.what();
        co_return;
    }
    if (self)
        TopToast::show(this, QStringLiteral("聊天记录已清空"));
}

QCoro::Task<void> ProfileMenu::logout()
{
    QPointer<ProfileMenu> self(this);
    auto task = AuthService::instance().logout();
    co_await std::move(task);
    if (!self)
        co_return;
    // The last use of this widget: replacing all pages may destroy it.
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->replaceAll(new ScanLoginPage());
}
