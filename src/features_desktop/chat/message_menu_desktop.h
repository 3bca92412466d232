#pragma once
// The context menu of one message in the desktop chat pane: reply, copy, copy image,
// delete, recall, forward, save as, open folder, multi-select, as fit the message. It is
// the shared desktop context menu with this menu's geometry; one menu at a time. It closes
// when its message is recalled, deleted or burnt.
#include "core/media/plain_http.h"
#include "core/models/message_model.h"
#include "widgets/pc/desktop_context_menu.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <functional>

class ChatSelectionController;

class MessageMenuDesktop
{
public:
    using OnReply = std::function<void(const MessageModel &)>;

    // Opens the menu for `message` hanging from `globalPos` (the pointer moved 10 up).
    // Null when `context` is not in a window.
    static DesktopContextMenu *show(QWidget *context, const MessageModel &message, OnReply onReply,
                                    QPoint globalPos, ChatSelectionController *selection);

    // 130 px wide, 40 px rows, hanging 6 px right of and below the point, kept 8 px inside
    // the window.
    static DesktopContextMenuGeometry geometry();

    // Runs an action after the menu closed, on the message as the store holds it now: when it
    // was recalled, deleted or burnt meanwhile, a toast says so and nothing else happens.
    static QCoro::Task<void> handle(QString action, QPointer<QWidget> context, MessageModel message, OnReply onReply,
                                    QPointer<ChatSelectionController> selection);

    // "另存为": asks for a target and writes the message's media there. Logged, never shown.
    static QCoro::Task<void> saveAs(QPointer<QWidget> context, MessageModel message);
    // Writes `source` to `target`: an own local file is copied, an http(s) address is
    // downloaded; both through "<target>.part", renamed once complete, so a failure
    // leaves nothing; a download stops past `maxBytes`. True when the target was written.
    static QCoro::Task<bool> saveSourceTo(QString source, QString target, bool own,
                                          qint64 maxBytes = plainhttp::kMaxUnsizedFileBytes);
    // "打开文件夹": the download folder, made when missing; a toast over `context` says when the
    // system could not open it.
    static void openDownloadFolder(QPointer<QWidget> context);
    // "转发" of one message: the popup, then each chosen target in order.
    static QCoro::Task<void> forward(QPointer<QWidget> context, MessageModel message);
};
