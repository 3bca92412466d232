// What the chat input sends besides typed text: picked images, videos and files, dropped
// files, pasted pictures, stickers and voice clips, and the burn-after-reading setting.
#include "features_desktop/chat/desktop_chat_input.h"
#include "utils/turns.h"

#include "core/db/conversation_dao.h"
#include "core/sender/media_senders.h"
#include "core/sender/text_sender.h"
#include "core/store/chat_store.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "utils/logged_task.h"
#include "platform/ui/open_file_dialog.h"
#include "platform/clipboard_reader.h"
#include "utils/paste_image_compress.h"
#include "widgets/pc/pc_paste_image_dialog.h"
#include "widgets/top_toast.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <chrono>

namespace {

// A larger pick is refused whole, not cut to the first nine. The toast in pickImage spells the
// number out, so change both together.
constexpr int kMaxPickedImages = 9;

} // namespace

// Only the ending counts, after trimming and lower-casing: "Cat.PNG " is an image, "cat.png.zip" a
// file, and so is a name with no ending.
DesktopChatInput1::Route DesktopChatInput1::routeOf(const QString &path)
{
    // Only the routing looks at the lower-cased name; the sender gets the path as it is.
    const QString p = path.trimmed().toLower();
    for (const char *ext : {".png", ".jpg", ".jpeg", ".gif", ".webp"})
        if (p.endsWith(QLatin1String(ext)))
            return Route::Image;
    for (const char *ext : {".mp4", ".mov", ".avi", ".mkv"})
        if (p.endsWith(QLatin1String(ext)))
            return Route::Video;
    return Route::File;
}

// Static, so it works from its arguments alone and reads the burn setting from the database, not
// from an input's m_burnSeconds.
void DesktopChatInput1::sendDroppedFile(qint64 convId, QString file, bool isGroup, qint64 toUid)
{
    qint64 burn = 0;
    try {
        // A negative stored value counts as 0. If the read throws, burn keeps its 0 and the file
        // is still sent.
        burn = qMax<qint64>(0, ConversationDAO().getBurnSeconds(convId));
    } catch (const std::exception &e) {
        qWarning().noquote() << "❌ 阅后即焚设置读取失败:" << e.what();
    }
    switch (routeOf(file)) {
    case Route::Image:
        detachedLogged(ImageSender::send(convId, toUid, isGroup, file, burn), "dropped image");
        break;
    case Route::Video:
        detachedLogged(VideoSender::send(convId, toUid, isGroup, file, burn), "dropped video");
        break;
    case Route::File:
        detachedLogged(FileSender::send(convId, toUid, isGroup, file, burn), "dropped file");
        break;
    }
}

QCoro::Task<void> DesktopChatInput1::pickImage()
{
    if (m_sending)
        co_return;
    // The input can be destroyed while a dialog or a send is awaited, so self is checked before
    // members are touched again.
    QPointer<DesktopChatInput1> self(this);
    // Tasks go into locals before the await: a temporary inside a co_await operand is not safe here.
    auto ask = OpenFileDialog::instance().getOpenPaths(this, QStringLiteral("选择图片"),
                                                       QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp)"));
    const QStringList files = co_await std::move(ask);
    // A cancelled dialog comes back as an empty list.
    if (!self || files.isEmpty())
        co_return;
    if (files.size() > kMaxPickedImages) {
        TopToast::show(this, QStringLiteral("最多选择 9 张图片"));
        co_return;
    }
    if (m_sending)
        co_return; // a sticker went out while the dialog was open
    // Raised only once there is something to send, so an open dialog does not block typed text or
    // stickers.
    m_sending = true;
    refresh();
    // The conversation at the pick: a switch meanwhile does not redirect the batch.
    const qint64 convId = m_convId, target = m_targetId;
    const bool group = m_isGroup;
    const qint64 burn = m_burnSeconds;
    try {
        // The loop uses locals only and so runs on to the last file even if the input closes
        // meanwhile. Each send is awaited before the next begins, which keeps the images in the
        // order of the list.
        for (const QString &file : files) {
            auto one = ImageSender::send(convId, target, group, file, burn);
            co_await std::move(one);
            if (!co_await turns::after(std::chrono::milliseconds(1)))
                co_return; // the program ended
        }
    } catch (const std::exception &e) {
        // An exception ends the batch: if the third of five images throws, the last two are not
        // tried. The flag is still lowered below.
        qDebug().noquote() << "[pickImage] error=" << e.what();
    }
    if (!self)
        co_return;
    m_edit->setFocus();
    m_sending = false;
    refresh();
}

QCoro::Task<void> DesktopChatInput1::pickVideo()
{
    QPointer<DesktopChatInput1> self(this);
    auto ask = OpenFileDialog::instance().getOpenPath(this, QStringLiteral("选择视频"),
                                                      QStringLiteral("视频 (*.mp4 *.mov *.avi *.mkv)"));
    const QString file = co_await std::move(ask);
    if (!self || file.isEmpty())
        co_return;
    // The members are read after the dialog, so the target and burn setting are those in force
    // when the pick comes back. m_sending is neither checked nor raised, so a video can go out
    // beside another send.
    detachedLogged(VideoSender::send(m_convId, m_targetId, m_isGroup, file, m_burnSeconds), "video");
}

QCoro::Task<void> DesktopChatInput1::pickFile()
{
    QPointer<DesktopChatInput1> self(this);
    auto ask = OpenFileDialog::instance().getOpenPath(this, QStringLiteral("选择文件"), QString());
    const QString file = co_await std::move(ask);
    if (!self || file.isEmpty())
        co_return;
    detachedLogged(FileSender::send(m_convId, m_targetId, m_isGroup, file, m_burnSeconds), "file");
}

QCoro::Task<void> DesktopChatInput1::sendStickerItem(StickerItem item)
{
    if (m_sending)
        co_return;
    // Nothing is awaited in this coroutine, so the flag is up only while the calls below run; it
    // stops a second send started from inside them.
    m_sending = true;
    refresh();
    QPointer<DesktopChatInput1> self(this);
    try {
        // The store write and the frame happen before the first suspension; not awaited.
        detachedLogged(StickerSender::sendSticker(m_burnSeconds, m_convId, m_isGroup, item, m_targetId), "sticker");
        // The sticker is sent without a quote, and the reply state is cleared with it. This runs
        // the pane's code, hence the check of self before members are used again.
        m_onCancelReply();
        if (self)
            m_edit->setFocus();
    } catch (const std::exception &e) {
        qWarning().noquote() << "❌ 表情发送失败:" << e.what();
    }
    if (self) {
        m_sending = false;
        refresh();
    }
}

void DesktopChatInput1::sendVoiceClip(QString path)
{
    detachedLogged(VoiceSender::send(m_convId, m_targetId, m_isGroup, path, m_burnSeconds), "voice");
}

// Height comes before width here and in sendBytes; both are int, so a swap would compile
// unnoticed.
void DesktopChatInput1::sendPastedImageBytes(QByteArray bytes, int height, int width, QString fileName)
{
    detachedLogged(ImageSender::sendBytes(m_convId, m_targetId, m_isGroup, bytes, m_burnSeconds, fileName, height, width),
                "pasted image");
    m_edit->setFocus();
}

// m_pasteHandler is not asked here but in startPaste, where the field's paste triggers come
// together.
void DesktopChatInput1::handleCtrlV() { m_edit->requestPaste(clipboardreader::Source::Clipboard, false); }

void DesktopChatInput1::startPaste(clipboardreader::Source source, bool asIs)
{
    // Asked before the m_pasting check, so the handler can take a picture even while an earlier
    // paste is running. It is not asked for other sources, such as the middle button's selection.
    if (source == clipboardreader::Source::Clipboard && m_pasteHandler && m_pasteHandler())
        return;
    if (m_pasting)
        return;
    // Raised before the flow starts, since a QCoro task runs at once up to its first suspension;
    // pasteFlow lowers it when it is done.
    m_pasting = true;
    detachedLogged(pasteFlow(source, asIs), "paste");
}

QCoro::Task<void> DesktopChatInput1::pasteFlow(clipboardreader::Source source, bool asIs)
{
    QPointer<DesktopChatInput1> self(this);
    // Keys typed from here on come after what is pasted.
    LongTextEdit::Hold held = m_edit->hold();
    bool failed = false;
    try {
        if (!co_await turns::next() || !self)
            co_return;
        // Read without waiting on the program that holds the clipboard here; Esc cancels.
        auto read = m_edit->readClipboard(clipboardreader::Image | clipboardreader::Text, source);
        const clipboardreader::Content clip = co_await std::move(read);
        if (!self)
            co_return;
        // No answer from the clipboard inserts nothing. This return skips the end of the function,
        // so the flag is lowered here.
        if (!clip.answered) {
            m_pasting = false;
            co_return;
        }
        const QByteArray bytes = clip.image;
        // A picture has precedence over text. If the question is declined or closed, the flow goes
        // on to the text of the same clipboard.
        if (!bytes.isEmpty()) {
            auto ask = showPcPasteImageDialog(this, bytes);
            const std::optional<PcPasteImageDialogResult> answer = co_await std::move(ask);
            if (!self)
                co_return;
            if (answer && answer->confirmed) {
                auto shrink = PasteImageCompress::compress(bytes);
                const std::optional<PasteImageCompress::Result> small = co_await std::move(shrink);
                if (!self)
                    co_return;
                // Without a compressed result the original bytes go out, with the dialog's
                // measurements or 0 where it gave none.
                if (small)
                    sendPastedImageBytes(small->bytes, small->height, small->width, QStringLiteral("paste.jpg"));
                else
                    sendPastedImageBytes(bytes, answer->height.value_or(0), answer->width.value_or(0), QStringLiteral("paste.png"));
                m_pasting = false;
                co_return;
            }
        }
        const QString text = asIs ? clip.text : TextSender::trimTrailing(clip.text);
        // Read in place: a trimmed copy of a pasted 8 MiB is 16 MB written for a yes or no.
        if (asIs ? !text.isEmpty() : std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); })) {
            auto pasting = m_edit->pasteText(text);
            co_await std::move(pasting);
            if (!self)
                co_return;
            refresh();
        }
        m_edit->setFocus();
    } catch (const std::exception &e) {
        qWarning().noquote() << "❌ 粘贴失败:" << e.what();
        // Only noted here: the fallback waits until self has been checked and the hold released.
        failed = true;
    }
    if (!self)
        co_return;
    held.release();
    if (failed)
        pasteTextOnly();
    m_pasting = false;
}

void DesktopChatInput1::setBurnSeconds(qint64 seconds)
{
    // The value is set and shown before it is stored, and -5 becomes 0. If the write fails, this
    // input keeps using the new setting while the database, which dropped files go by, keeps the
    // old one.
    m_burnSeconds = qMax<qint64>(0, seconds);
    refresh();
    try {
        ConversationDAO().updateFields(m_convId, {{QStringLiteral("burn_seconds"), m_burnSeconds}});
    } catch (const std::exception &e) {
        qWarning().noquote() << "❌ 阅后即焚设置保存失败:" << e.what();
    }
}
