/*
 * Builds and runs the context menu of one message. show() turns the actions that fit the message
 * into menu entries, and a chosen entry calls handle(), which looks the message up again and then
 * acts at once or awaits forward() or saveAs(). saveAs() picks the media source, asks for a path
 * and passes both to saveSourceTo(), which fills a temporary sibling before it replaces the
 * target. These tasks can outlive the chat pane, so widgets travel as QPointer and messages by
 * value.
 */
#include "features_desktop/chat/message_menu_desktop.h"

#include "core/auth/auth_store.h"
#include "core/forward/forward_service.h"
#include "core/media/file_downloads.h"
#include "core/media/message_files.h"
#include "core/models/im_constants.h"
#include "core/models/message_actions.h"
#include "core/store/chat_store.h"
#include "core/store/offered_message.h"
#include "core/ws/ws_client.h"
#include "core/store/chat_selection_controller.h"
#include "features_desktop/chat/desktop_forward_body.h"
#include "core/media/plain_http.h"
#include "platform/system_opener.h"
#include "platform/ui/save_file_dialog.h"
#include "utils/log_util.h"
#include "widgets/app_navigator.h"
#include "widgets/pc/clipboard_image_helper.h"
#include "widgets/top_toast.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Ten minutes (600000 / 1000 / 60), which saveSourceTo() sets as both the total and the stall
// limit of a download.
constexpr int kSaveTimeoutMs = 600000;

LineIcon iconOf(const QString &action)
{
    using namespace MessageActions;
    if (action == QLatin1String(Reply))
        return LineIcon::Reply;
    if (action == QLatin1String(Copy) || action == QLatin1String(CopyImage))
        return LineIcon::Copy;
    if (action == QLatin1String(Delete))
        return LineIcon::Delete;
    if (action == QLatin1String(Recall))
        return LineIcon::Undo;
    if (action == QLatin1String(Forward))
        return LineIcon::Forward;
    if (action == QLatin1String(SaveAs))
        return LineIcon::Save;
    if (action == QLatin1String(OpenFolder))
        return LineIcon::FolderOpen;
    if (action == QLatin1String(CancelDownload))
        return LineIcon::Close;
    // Multi-select has no test above and gets its icon here, as would an action string that none
    // of the tests match.
    return LineIcon::Checklist;
}

// Compares with the uid signed in at the time of the call. The answer matters beyond looks:
// saveSourceTo() copies a local file only when it is true.
bool isOwn(const MessageModel &m) { return m.fromUid == AuthStore::instance().uid(); }

// Over the chat that asked, else over the window.
void toastOver(const QPointer<QWidget> &context, const QString &text)
{
    if (context)
        TopToast::show(context, text);
    else
        TopToast::show(text);
}

} // namespace

DesktopContextMenu *MessageMenuDesktop::show(QWidget *context, const MessageModel &message, OnReply onReply,
                                             QPoint globalPos, ChatSelectionController *selection)
{
    // The menu is placed in the navigator's coordinates, so without one there is nothing to map
    // globalPos to.
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav)
        return nullptr;
    // The actions are judged once, now; a recall chosen later is not checked again.
    QList<QString> actions =
        MessageActions::actionsFor(message, AuthStore::instance().uid(), QDateTime::currentMSecsSinceEpoch());
    // This entry depends on a running download, not on the message alone, so it is added here.
    // Prepended, it becomes the first row.
    if (message.msgType == MessageType::File && FileDownloads::instance().isRunning(message.msgId))
        actions.prepend(QString::fromLatin1(MessageActions::CancelDownload));
    // An entry can be chosen after the pane or the controller is gone; as QPointers both then read
    // null instead of dangling.
    QPointer<QWidget> ctx(context);
    QPointer<ChatSelectionController> sel(selection);
    QList<DesktopContextMenuEntry> entries;
    for (const QString &action : actions) {
        entries.append(DesktopContextMenuItem{iconOf(action), MessageActions::label(action),
                                              [action, ctx, message, onReply, sel] {
                                                  // The returned task is dropped: a QCoro task starts
                                                  // at once and runs on without its handle. handle()
                                                  // takes its arguments by value, so they do not
                                                  // depend on this closure staying alive.
                                                  handle(action, ctx, message, onReply, sel);
                                              }});
    }
    DesktopContextMenu *menu = showDesktopContextMenu(context, std::move(entries), nav->mapFromGlobal(globalPos), geometry());
    // The menu goes with its message (recalled, deleted, burnt).
    if (menu)
        OfferWatch::whenGone(menu, message.convId, {message.msgId}, [menu](offered::State) { menu->dismiss(); });
    return menu;
}

DesktopContextMenuGeometry MessageMenuDesktop::geometry()
{
    DesktopContextMenuGeometry g;
    g.width = 130;
    g.itemHeight = 40;
    g.pointerOffset = QPoint(6, 6);
    g.edgeMargin = 8;
    g.keepMargin = true;
    g.closeOnAnyButton = true; // any press elsewhere closes it, a right or middle one too
    g.cornerRadius = 6;
    g.sideInset = 14;
    g.iconGap = 8;
    g.fontPixelSize = 14;
    // Black at 17 of 255, about 7 % opaque, so it only tints what lies under it.
    g.hoverColor = QColor(0, 0, 0, 0x11);
    g.shadowBlur = 12;
    g.shadowOffsetY = 3;
    return g;
}

QCoro::Task<void> MessageMenuDesktop::handle(QString action, QPointer<QWidget> context, MessageModel shown,
                                             OnReply onReply, QPointer<ChatSelectionController> selection)
{
    using namespace MessageActions;
    // The message as it is now: one recalled, deleted or burnt since the menu opened is left alone.
    const offered::Found now = offered::find(shown.convId, shown.msgId);
    if (!now.message) {
        toastOver(context, offered::goneText(now.state));
        co_return;
    }
    // A copy in the coroutine frame: the branches that wait keep working on this state even if the
    // store changes meanwhile.
    const MessageModel m = *now.message;
    if (action == QLatin1String(Reply)) {
        if (onReply)
            onReply(m);
    } else if (action == QLatin1String(Copy)) {
        // An empty text leaves the clipboard as it was.
        const QString text = m.contentText();
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
    } else if (action == QLatin1String(CopyImage)) {
        // One flag steers both which source is picked and the trust level passed along with it, so
        // the two cannot disagree.
        const bool own = isOwn(m);
        const QString source = pickSaveSource(m, own);
        if (source.trimmed().isEmpty())
            co_return;
        auto copy = ClipboardImageHelper::copySmart(source, own ? SourceTrust::Own : SourceTrust::Peer);
        const bool ok = co_await std::move(copy);
        if (context)
            TopToast::show(context, ok ? QStringLiteral("已复制") : QStringLiteral("复制失败"));
    } else if (action == QLatin1String(Delete)) {
        ChatStore::instance().deleteMessage(m.convId, m.msgId);
    } else if (action == QLatin1String(Recall)) {
        // Nothing changes here until the server's recall event comes back.
        WSClient::instance().send(recallFrame(m));
    } else if (action == QLatin1String(Forward)) {
        // Awaited rather than dropped, so a caller that awaits handle() resumes only when the
        // forwarding is over.
        auto run = forward(context, m);
        co_await std::move(run);
    } else if (action == QLatin1String(MultiSelect)) {
        // The controller may have gone since the menu opened.
        if (selection)
            selection->enter(m.msgId);
    } else if (action == QLatin1String(SaveAs)) {
        auto run = saveAs(context, m);
        co_await std::move(run);
    } else if (action == QLatin1String(OpenFolder)) {
        openDownloadFolder(context);
    } else if (action == QLatin1String(CancelDownload)) {
        // Keyed by msgId, as in the isRunning() test that put this entry into the menu.
        FileDownloads::instance().cancel(m.msgId);
    }
}

QCoro::Task<void> MessageMenuDesktop::forward(QPointer<QWidget> context, MessageModel message)
{
    if (!context)
        co_return;
    auto pick = DesktopForwardBody::pick(context, message.convId, {message.msgId});
    const QList<ForwardTarget> targets = co_await std::move(pick);
    std::optional<offered::State> leftOut;
    // An empty list has two causes: the user backed out, which stays silent, or the message went,
    // which a second lookup finds out.
    if (targets.isEmpty()) {
        // The popup closed itself when the message went.
        if (const offered::Found now = offered::find(message.convId, message.msgId); !now.message)
            leftOut = now.state;
    } else {
        // An exception ends here with a log line; leftOut is then still unset, so no toast
        // follows.
        try {
            auto run = ForwardService::forwardOffered(message.convId, {message.msgId}, targets);
            const ForwardService::Offered done = co_await std::move(run);
            // If one of two targets got its copy before the message went, copies is 1 and nothing
            // is said. Only a run without a single copy can report a reason.
            if (done.copies == 0)
                leftOut = done.leftOut;
        } catch (const std::exception &e) {
            qDebug().noquote() << "❌ 转发失败:" << e.what();
        }
    }
    if (leftOut)
        toastOver(context, offered::goneText(*leftOut));
}

QCoro::Task<void> MessageMenuDesktop::saveAs(QPointer<QWidget> context, MessageModel m)
{
    const bool own = isOwn(m);
    const QString source = MessageActions::pickSaveSource(m, own);
    qDebug().noquote() << "[save_as] msgType=" + m.msgType + " src=" + logutil::mediaSource(source);
    if (source.trimmed().isEmpty()) {
        qDebug().noquote() << "[save_as] src is null, cannot save";
        co_return;
    }
    // The dialog is opened over context->window(), so a pane that is gone ends the save here.
    if (!context)
        co_return;
    // The suggestion is drawn from the message, so it passes through safeName() before the dialog
    // sees it. The suffix is taken from the result: "report.pdf" gives "pdf", "a.tar.gz" gives
    // "gz".
    const QString name = MessageFiles::safeName(MessageActions::suggestFileName(m, source));
    // The message may go while the dialog is up (recalled, deleted, burnt): then nothing is saved.
    OfferWatch asked(m.convId, {m.msgId}, nullptr);
    auto ask = SaveFileDialog::instance().getSavePath(context->window(), QStringLiteral("另存为"), name,
                                                      QFileInfo(name).suffix());
    const QString target = co_await std::move(ask);
    qDebug().noquote() << "[save_as] outPath=" + target;
    // Tested before the watch, so a cancelled dialog gives no toast even when the message has gone
    // too.
    if (target.trimmed().isEmpty())
        co_return;
    if (asked.check()) {
        toastOver(context, offered::goneText(offered::find(m.convId, m.msgId).state));
        co_return;
    }
    // Bounded like the bubble's download: a file by the size its message announced.
    const qint64 announced = m.msgType == MessageType::File ? json::int64(json::parse(m.payload).value_or(Json()), "size") : 0;
    // Only a file message reads a size from its payload; for other kinds capFor() is given 0.
    auto write = saveSourceTo(source, target, own, FileDownloads::capFor(announced));
    co_await std::move(write);
}

QCoro::Task<bool> MessageMenuDesktop::saveSourceTo(QString source, QString target, bool own, qint64 maxBytes)
{
    // A non-empty result marks a local source. Each path through the branch below returns, so such
    // a source never reaches the URL test.
    const QString local = MessageActions::localPathOf(source);
    if (!local.isEmpty()) {
        // Only the user's own messages name files on this machine.
        if (!own) {
            qDebug().noquote() << "[save_as] unknown src format: " + logutil::mediaSource(source);
            co_return false;
        }
        // isFile() is false for a folder as well as for a missing path.
        if (!QFileInfo(local).isFile()) {
            qDebug().noquote() << "[save_as] local file not exists: " + logutil::mediaSource(local);
            co_return false;
        }
        const QString part = target + QStringLiteral(".part");
        // QFile::copy() refuses to overwrite, so a part file left by an earlier run would make the
        // copy fail.
        QFile::remove(part);
        bool ok = QFile::copy(local, part);
        if (ok) {
            // QFile::rename() does not replace an existing file, so the old target has to go
            // first. It goes only once the copy is complete, so a failed copy leaves it untouched.
            QFile::remove(target);
            ok = QFile::rename(part, target);
        }
        if (!ok) {
            QFile::remove(part);
            qDebug().noquote() << "[save_as] ERROR: copy failed";
            co_return false;
        }
        qDebug().noquote() << "[save_as] copy ok";
        co_return true;
    }
    if (source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"))) {
        // Streamed into a sibling first: only a 200 body becomes the target.
        const QString staging = target + QStringLiteral(".download");
        plainhttp::DownloadOptions options;
        options.totalTimeoutMs = kSaveTimeoutMs;
        options.stallTimeoutMs = kSaveTimeoutMs;
        options.maxBytes = maxBytes;
        auto fetch = plainhttp::download(QUrl(source), staging, options);
        const plainhttp::DownloadResult r = co_await std::move(fetch);
        // A finished transfer is not enough: its body may be an error page, and a 404 page must
        // not be saved as the media.
        bool ok = r.ok() && r.httpStatus == 200;
        if (ok) {
            QFile::remove(target);
            ok = QFile::rename(staging, target);
        }
        if (!ok) {
            QFile::remove(staging);
            // A finished transfer with another status is logged as, say, "HTTP 404"; one that
            // broke off logs its own error text.
            qDebug().noquote() << "[save_as] ERROR: " + (r.ok() ? QStringLiteral("HTTP %1").arg(r.httpStatus) : r.error);
            co_return false;
        }
        qDebug().noquote() << "[save_as] download ok";
        co_return true;
    }
    qDebug().noquote() << "[save_as] unknown src format: " + logutil::mediaSource(source);
    co_return false;
}

void MessageMenuDesktop::openDownloadFolder(QPointer<QWidget> context)
{
    const QString folder = MessageFiles::downloadFolder();
    // Captures by value because openFolder() receives it as a callback; the copies stay valid
    // after this method has returned.
    const auto failed = [context, folder] {
        const QString text = QStringLiteral("打开文件夹失败：") + folder;
        if (context)
            TopToast::show(context, text);
        else
            TopToast::show(text);
    };
    // mkpath() also returns true for a folder that already exists, so an existing folder goes
    // straight on to being opened.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        qDebug().noquote() << "[open_folder] ERROR: cannot create the folder";
        failed();
        return;
    }
    systemopener::openFolder(folder, failed);
}
