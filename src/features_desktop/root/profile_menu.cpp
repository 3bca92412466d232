#include "features_desktop/root/profile_menu.h"

#include "core/auth/auth_service.h"
#include "core/auth/auth_store.h"
#include "core/backup/chat_backup_service.h"
#include "core/backup/im_backup_service.h"
#include "core/db/db_helper.h"
#include "core/db/conversation_dao.h"
#include "core/db/message_dao.h"
#include "core/store/chat_store.h"
#include "core/update/update_service_pc.h"
#include "features_desktop/auth/scan_login_page.h"
#include "features_desktop/profile/desktop_notify_settings.h"
#include "widgets/app_navigator.h"
#include "widgets/letter_avatar.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidgetAction>

void VersionRow::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && onClick)
        onClick();
}

void VersionRow::enterEvent(QEnterEvent *)
{
    setStyleSheet(QStringLiteral("VersionRow{background:#F2F2F2;}"));
}

void VersionRow::leaveEvent(QEvent *) { setStyleSheet(QString()); }

ProfileMenu::ProfileMenu(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProfileMenu"));
    setCursor(Qt::PointingHandCursor);
    setFixedWidth(56);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);
    m_avatar = new LetterAvatar(QString(), 38, QString(), this);
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    lay->addWidget(m_avatar, 0, Qt::AlignHCenter);
    m_name = new QLabel(this);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setStyleSheet(QStringLiteral("color:#888888;font-size:11px;"));
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    lay->addWidget(m_name);
    setUser(QString(), QString());
}

void ProfileMenu::setUser(const QString &avatar, const QString &nickname)
{
    m_avatar->setName(nickname);
    m_avatar->setAvatar(avatar);
    const QString shown = nickname.isEmpty() ? QStringLiteral("未登录") : nickname;
    m_name->setToolTip(shown);
    m_name->setText(m_name->fontMetrics().elidedText(shown, Qt::ElideRight, width()));
    m_name->setProperty("fullText", shown);
}

QString ProfileMenu::nicknameText() const { return m_name->property("fullText").toString(); }

void ProfileMenu::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        openMenu();
}

void ProfileMenu::openMenu()
{
    if (m_menu)
        m_menu->close();
    m_menu = new QMenu(this);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu->setStyleSheet(QStringLiteral("QMenu{background:white;border:1px solid #E6E6E6;border-radius:8px;padding:6px 0;}"
                                         "QMenu::item{padding:8px 24px 8px 12px;font-size:13px;color:#1F1F1F;}"
                                         "QMenu::item:selected{background:#F2F2F2;}"
                                         "QMenu::separator{height:1px;background:#EDEDED;margin:4px 10px;}"));
    const QColor ink(0x33, 0x33, 0x33);
    auto add = [this](LineIcon icon, const QString &text, int value, const QColor &color) {
        QAction *a = m_menu->addAction(QIcon(lineIcon(icon, 18, color)), text);
        a->setData(value);
        return a;
    };
    m_menu->addAction(versionEntry(ink));
    add(LineIcon::Bell, QStringLiteral("新消息通知"), NotifySettings, ink);
    add(LineIcon::History, QStringLiteral("聊天记录恢复"), RestoreHistory, ink);
    add(LineIcon::Sweep, QStringLiteral("清理本地聊天记录"), ClearHistory, ink);
    m_menu->addSeparator();
    add(LineIcon::Logout, QStringLiteral("退出登录"), Logout, Theme::color(Theme::kDanger));
    connect(m_menu, &QMenu::triggered, this, [this](QAction *a) { handleMenu(a->data().toInt()); });
    m_menu->popup(mapToGlobal(QPoint(width() + 4, height() - m_menu->sizeHint().height())));
}

QCoro::Task<void> ProfileMenu::handleMenu(int value)
{
    switch (value) {
    case CheckVersion: {
        auto task = UpdateServicePc::instance().check(this);
        co_await std::move(task);
        break;
    }
    case NotifySettings: {
        auto task = DesktopNotifySettings::open(this);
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

QWidgetAction *ProfileMenu::versionEntry(const QColor &ink)
{
    // A row of its own: the version in grey and the red dot of a waiting update at the right.
    auto *action = new QWidgetAction(m_menu);
    action->setData(int(CheckVersion));
    auto *row = new VersionRow(m_menu);
    auto *lay = new QHBoxLayout(row);
    lay->setContentsMargins(12, 8, 16, 8);
    lay->setSpacing(8);
    auto *icon = new QLabel(row);
    icon->setPixmap(lineIcon(LineIcon::Update, 18, ink));
    lay->addWidget(icon);
    auto *label = new QLabel(QStringLiteral("检查版本"), row);
    label->setStyleSheet(QStringLiteral("font-size:13px;color:#1F1F1F;"));
    lay->addWidget(label, 1);
    const QString version = QCoreApplication::applicationVersion();
    if (!version.isEmpty()) {
        auto *v = new QLabel(QStringLiteral("v") + version, row);
        v->setStyleSheet(QStringLiteral("font-size:12px;color:#9E9E9E;"));
        lay->addWidget(v);
    }
    auto *dot = new QLabel(row);
    dot->setObjectName(QStringLiteral("updateDot"));
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background:#FF3B30;border-radius:4px;"));
    lay->addWidget(dot);
    UpdateServicePc &update = UpdateServicePc::instance();
    dot->setVisible(update.redDot());
    connect(&update, &UpdateServicePc::changed, dot, [dot] { dot->setVisible(UpdateServicePc::instance().redDot()); });
    for (QWidget *w : row->findChildren<QWidget *>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    QMenu *menu = m_menu;
    row->onClick = [this, menu] {
        menu->close();
        handleMenu(CheckVersion);
    };
    action->setDefaultWidget(row);
    return action;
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
    if (!self || answer != true)
        co_return;
    TopToast::show(this, QStringLiteral("正在恢复…"));
    auto restore = restoreBackupCore();
    const bool ok = co_await std::move(restore);
    if (self)
        TopToast::show(this, ok ? QStringLiteral("恢复成功") : QStringLiteral("恢复失败"));
}

QCoro::Task<bool> ProfileMenu::restoreBackupCore()
{
    try {
        // Every step after an await checks that the user who asked is still signed in.
        const qint64 uid = AuthStore::instance().uid();
        auto latest = ChatBackupService::getLatestBackupUrl();
        const std::optional<QString> url = co_await std::move(latest);
        if (!url || url->isEmpty() || !AuthStore::instance().stillSignedIn(uid))
            co_return false;
        auto restore = IMBackupService::restoreFromUrl(*url, uid);
        const bool restored = co_await std::move(restore);
        if (!restored || !AuthStore::instance().stillSignedIn(uid))
            co_return false;
        // Open the restored file afresh, then rebuild the stores from it.
        DBHelper::instance().close();
        DBHelper::instance().switchUser(uid);
        auto reload = ChatBackupService::reloadStores();
        co_await std::move(reload);
    } catch (const std::exception &e) {
        qWarning().noquote() << "❌ 聊天记录恢复失败:" << e.what();
        co_return false;
    }
    co_return true;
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
    ChatStore &store = ChatStore::instance();
    store.forcePopChatRoom();
    try {
        MessageDAO().clear();
        ConversationDAO().clear();
        auto clear = store.clear();
        co_await std::move(clear);
        store.setCurrentConv(std::nullopt);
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
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->replaceAll(new ScanLoginPage());
}
