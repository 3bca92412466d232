/*
 * Builds two cards of rows whose taps start a coroutine: delete the local messages, clear the
 * image caches, back up or restore the chats. The Row table ties a title to a member function, and
 * one loop turns the table into cells. The actions share no state on the page; backup() and
 * restore() first ask ChatBackupService whether a job is running and stop if so. Those that wait
 * hold a QPointer, because the page can close before they resume.
 */
#include "features/profile/setting_page.h"

#include "core/backup/chat_backup_service.h"
#include "core/db/message_dao.h"
#include "core/media/global_image_cache.h"
#include "core/media/image_decoder.h"
#include "core/store/chat_store.h"
#include "platform/haptics.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_icons.h"
#include "widgets/mobile_page.h"
#include "widgets/mobile_settings.h"
#include "widgets/pc/line_icons.h"
#include "widgets/rounded_panel.h"
#include "widgets/setting_cell.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"

#include <QDebug>
#include <QPixmapCache>
#include <QPointer>
#include <QVBoxLayout>

SettingPage::SettingPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingPage"));
    QVBoxLayout *list = mobilesettings::pageColumn(this, new MobileAppBar(QStringLiteral("通用设置")));
    QWidget *body = list->parentWidget();

    struct Row {
        QString title;
        QPixmap icon;
        QColor tint;
        // A pointer to member, so a further row needs only a line in the table and a coroutine
        // that takes no arguments and returns this task type.
        QCoro::Task<void> (SettingPage::*action)();
    };
    const QList<QList<Row>> cards{
        {{QStringLiteral("清空聊天记录"), mobileIcon(MobileIcon::Trash, 16, QColor(0xE5, 0x39, 0x35)), QColor(0xE5, 0x39, 0x35),
          &SettingPage::clearChatHistory},
         {QStringLiteral("清空缓存"), lineIcon(LineIcon::Sweep, 16, QColor(0xFF, 0x8A, 0x00)), QColor(0xFF, 0x8A, 0x00),
          &SettingPage::clearCache}},
        {{QStringLiteral("聊天记录备份"), mobileIcon(MobileIcon::CloudUpload, 16, QColor(0x3A, 0x7A, 0xFE)),
          QColor(0x3A, 0x7A, 0xFE), &SettingPage::backup},
         {QStringLiteral("聊天记录恢复"), mobileIcon(MobileIcon::CloudDownload, 16, QColor(0x07, 0xC1, 0x60)),
          QColor(0x07, 0xC1, 0x60), &SettingPage::restore}},
    };
    // An inner list becomes one card, so the table gives two cards of two rows.
    for (const QList<Row> &rows : cards) {
        QVBoxLayout *lay = nullptr;
        auto *card = mobilesettings::card(body, &lay);
        for (int i = 0; i < rows.size(); ++i) {
            if (i > 0)
                lay->addWidget(mobilesettings::divider(card, 48));
            mobilesettings::Entry e;
            e.title = rows[i].title;
            e.icon = rows[i].icon;
            e.tint = rows[i].tint;
            e.tileSide = 28;
            e.tileRadius = 7;
            // The action is copied, as the table ends with the constructor. The returned task is
            // dropped and the coroutine runs on by itself, so an action has to handle its own
            // errors and report its own outcome.
            e.onTap = [this, action = rows[i].action] {
                haptics::selectionClick();
                (this->*action)();
            };
            lay->addWidget(mobilesettings::entryRow(e, card));
        }
        list->addWidget(card);
    }
    list->addStretch(1);
}

// Matches the accessible name exactly among the descendants named "entryRow"; an unknown title
// gives null.
SettingCell *SettingPage::row(const QString &title) const
{
    for (auto *r : findChildren<SettingCell *>(QStringLiteral("entryRow")))
        if (r->accessibleName() == title)
            return r;
    return nullptr;
}

QCoro::Task<void> SettingPage::clearChatHistory()
{
    QPointer<SettingPage> self(this);
    auto ask = showConfirmDialog(this, QStringLiteral("清空聊天记录"),
                                 QStringLiteral("将删除所有本地聊天记录且不可恢复，是否继续？"), QStringLiteral("清空"), true);
    const std::optional<bool> answer = co_await std::move(ask);
    // Comparing the optional itself covers both refusals: an empty answer and false each differ
    // from true, so only an explicit yes deletes.
    if (answer != true)
        co_return;
    try {
        // The database goes first. If it throws, the function ends before the loaded lists are
        // cleared and without a success toast.
        MessageDAO().clear();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 清空聊天记录失败: ") + QString::fromUtf8(e.what());
        co_return;
    }
    // The messages a chat has loaded go too, so an open chat shows none; conversations,
    // their summaries and unread counts stay.
    ChatStore::instance().clearAllMessageLists();
    // Asked only for the toast; the deletion is done whether or not the page is still open.
    if (AppNavigator::isOpen(self))
        TopToast::show(this, QStringLiteral("聊天记录已清空"));
}

// Nothing in here waits, so the body runs from start to end within the tap and can use the page
// without a QPointer.
QCoro::Task<void> SettingPage::clearCache()
{
    bool ok = true;
    try {
        // If one of the three clears throws, those after it are skipped and the toast reports the
        // failure.
        GlobalImageCache::instance().clear();
        // Decoded pictures held in memory go too.
        QPixmapCache::clear();
        ImageDecoder::instance().clear();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 清理缓存失败: ") + QString::fromUtf8(e.what());
        ok = false;
    }
    if (AppNavigator::isOpen(this))
        TopToast::show(this, ok ? QStringLiteral("缓存已清理") : QStringLiteral("清理失败"));
    // The only coroutine keyword in the body; without it the function would not be a coroutine and
    // could not return the task type that Row::action requires.
    co_return;
}

// Besides answering, it tells the user which job is running, so a caller only has to return on
// true. The state is the service's and not the page's, so a job started from an earlier settings
// page counts too.
bool SettingPage::busyWithBackup()
{
    switch (ChatBackupService::running()) {
    case ChatBackupService::Job::None:
        return false;
    case ChatBackupService::Job::Backup:
        TopToast::show(this, QStringLiteral("正在备份…"));
        return true;
    case ChatBackupService::Job::Restore:
        TopToast::show(this, QStringLiteral("正在恢复…"));
        return true;
    }
    // Reached only for a value that no case names, which counts as idle.
    return false;
}

QCoro::Task<void> SettingPage::backup()
{
    // Comes before the toast and the task, so that nothing is announced or started while another
    // job runs.
    if (busyWithBackup())
        co_return;
    QPointer<SettingPage> self(this);
    TopToast::show(this, QStringLiteral("正在备份…"));
    auto task = ChatBackupService::backup();
    // Only whether a value came back matters here; the text itself is not used.
    const std::optional<QString> url = co_await std::move(task);
    if (AppNavigator::isOpen(self))
        TopToast::show(this, url ? QStringLiteral("备份成功") : QStringLiteral("备份失败"));
}

QCoro::Task<void> SettingPage::restore()
{
    if (busyWithBackup())
        co_return;
    QPointer<SettingPage> self(this);
    TopToast::show(this, QStringLiteral("正在恢复…"));
    auto task = ChatBackupService::restoreWhy();
    const RestoreFailure failure = co_await std::move(task);
    if (!AppNavigator::isOpen(self))
        co_return;
    // An outcome whose text is empty shows no toast.
    if (const QString text = restoreOutcomeText(failure); !text.isEmpty())
        TopToast::show(this, text);
    // Only success closes the page; after a failure it stays, and the row can be tapped again. The
    // toast comes first, while the page it is shown on is still open.
    if (failure == RestoreFailure::None)
        AppNavigator::of(this)->popPage(this);
}
