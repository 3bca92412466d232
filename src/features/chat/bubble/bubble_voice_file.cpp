/*
 * Shows voice clips and files as bubbles and carries out what a tap on them does. Both
 * constructors read the message's JSON payload and fix the size; painting then asks VoiceFileState
 * and AudioManager for the live state, keyed by address for clips and by message id for downloads.
 * A tap starts a detached coroutine that works on its own copy of the message, looks it up in the
 * store again, and starts a burn countdown once the content is at hand. voiceFileRowKey turns the
 * shared state into text that differs when a row's layout does.
 */
#include "features/chat/bubble/bubble_voice_file.h"

#include "core/audio/audio_manager.h"
#include "core/audio/voice_clip_cache.h"
#include "core/media/message_files.h"
#include "core/media/plain_http.h"
#include "core/models/im_constants.h"
#include "core/store/chat_store.h"
#include "core/store/offered_message.h"
#include "features/chat/bubble/bubble_text.h"
#include "features/chat/bubble/voice_file_state.h"
#include "features_desktop/chat/bubble_metrics.h"
#include "utils/logged_task.h"
#include "widgets/confirm_dialog.h"
#include "widgets/pixel_font.h"
#include "widgets/top_toast.h"
#include "utils/shown_text.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace mobile {

namespace {

const QColor kBlue(0x1E, 0x88, 0xE5);
const QColor kRed(0xF4, 0x43, 0x36);
const QColor kGrey(0x8A, 0x8A, 0x8A);
const QColor kTrack(0, 0, 0, 20);

// The sender decides the trust level handed along with a clip's address, both for measuring its
// length and for fetching it.
SourceTrust trustOf(bool isMe)
{
    return isMe ? SourceTrust::Own : SourceTrust::Peer;
}

// Leaves the hint, pen and brush changed on the painter; both paint methods call it between save
// and restore.
void paintBox(QPainter &p, const QRectF &r, bool isMe)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isMe ? BubbleText::OwnBox : BubbleText::PeerBox);
    p.drawRoundedRect(r, 8, 8);
}

void paintBar(QPainter &p, const QRectF &r, double progress)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kTrack);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const double v = std::clamp(progress, 0.0, 1.0);
    if (v <= 0)
        return;
    QRectF fill = r;
    // A started bar is at least as wide as it is high, so its round ends keep their shape: 1 % of
    // a 200 px bar would be 2 px, but 4 px are drawn.
    fill.setWidth(std::max(r.height(), r.width() * v));
    p.setBrush(kBlue);
    p.drawRoundedRect(fill, r.height() / 2, r.height() / 2);
}

// The store's copy of a message (its payload moves on with the upload and the download).
// The message as the store holds it now; none once it was recalled, deleted or burnt.
std::optional<MessageModel> current(const MessageModel &m) { return offered::find(m.convId, m.msgId).message; }

// The text column: the name, 4 px, the state line and, with a bar, 6 px and the bar.
int columnHeight(bool withBar)
{
    // Used for the bubble's height and again in paint to centre the column, so both must agree on
    // the fonts and gaps counted here.
    const int h = QFontMetrics(pixelFont(14, QFont::Medium)).height() + 4 + QFontMetrics(pixelFont(12)).height();
    return withBar ? h + 6 + BubbleFile::BarHeight : h;
}

bool hasBar(BubbleFile::State s)
{
    return s == BubbleFile::State::Uploading || s == BubbleFile::State::Downloading;
}

// Does nothing for a message without a countdown or with one already running, so callers need not
// check first.
void startBurn(MessageModel m)
{
    if (m.burnSeconds() > 0 && !m.burnStarted)
        ChatStore::instance().burnAfterRead(m);
}

} // namespace

// ---- BubbleVoice ----

BubbleVoice::BubbleVoice(const MessageModel &message, bool isMe, int screenWidth) : m_message(message), m_isMe(isMe)
{
    const Json payload = json::parse(message.payload).value_or(Json::object());
    m_url = json::str(payload, "content");
    m_fromServer = BubbleMetrics::payloadInt(payload, "duration");
    // Measuring is asked for only when the payload has no duration. Until a length is known the
    // bubble has no label, and its size is fixed without one.
    if (!m_fromServer)
        VoiceFileState::instance().loadLength(m_url, trustOf(isMe));
    const QString label = lengthText(length());
    const int textW = label.isEmpty() ? 0 : QFontMetrics(pixelFont(15)).horizontalAdvance(label);
    // std::clamp needs an upper bound not below the lower one: a 90 px screen would give 54, so 60
    // is used.
    const int maxW = std::max(MinWidth, int(screenWidth * MaxRatio));
    // A 20 px label gives 12 + 24 + 6 + 20 + 12 = 74 px; no label gives 54, raised to 60.
    m_size = QSize(std::clamp(PadH + IconSize + Gap + textW + PadH, MinWidth, maxW), PadV + IconSize + PadV);
}

std::optional<qint64> BubbleVoice::length() const
{
    if (m_fromServer)
        return m_fromServer;
    return VoiceFileState::instance().cachedLength(m_url);
}

QString BubbleVoice::lengthText(std::optional<qint64> seconds)
{
    return seconds ? QString::number(*seconds) + u'"' : QString();
}

bool BubbleVoice::playing() const
{
    // The player's key is the address that play() hands to togglePlay, so two messages with the
    // same address both show as playing. The empty check keeps a message without an address from
    // matching an empty key.
    return !m_url.isEmpty() && AudioManager::instance().playingKey() == m_url;
}

void BubbleVoice::paint(QPainter &p, const QPoint &topLeft) const
{
    const QRectF box(topLeft, QSizeF(m_size));
    p.save();
    paintBox(p, box, m_isMe);
    const QRect icon(topLeft.x() + PadH, topLeft.y() + PadV, IconSize, IconSize);
    p.drawPixmap(icon, lineIcon(playing() ? LineIcon::PauseCircle : LineIcon::PlayCircle, IconSize, kBlue));
    const QString label = lengthText(length());
    if (!label.isEmpty()) {
        p.setFont(pixelFont(15));
        p.setPen(BubbleText::TextColor);
        // QRect::right() is the last pixel inside the icon, hence the + 1 before the gap.
        const QRect text(icon.right() + 1 + Gap, topLeft.y(), int(box.right()) - icon.right() - Gap - PadH + 1,
                         m_size.height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    p.restore();
}

void BubbleVoice::tap(QWidget *context)
{
    Q_UNUSED(context);
    if (m_url.isEmpty())
        return;
    // play() is static and takes the message by value, so it does not depend on this bubble still
    // existing when the clip arrives.
    detachedLogged(play(m_message, m_isMe), "voice clip");
}

QCoro::Task<void> BubbleVoice::play(MessageModel message, bool isMe)
{
    const QString url = json::str(json::parse(message.payload).value_or(Json::object()), "content");
    // A clip recalled, deleted or burnt while it is fetched is not played.
    OfferWatch asked(message.convId, {message.msgId}, nullptr);
    auto fetch = VoiceClipCache::instance().localFile(url, trustOf(isMe));
    const QString path = co_await std::move(fetch);
    if (path.isEmpty() || asked.check())
        co_return; // nothing to play, and no countdown
    // Reads the message anew, because its countdown may have started during the fetch. The
    // countdown begins here, before the player is ready.
    if (auto held = current(message))
        startBurn(*held);
    auto player = AudioManager::instance().ready(); // libmpv opens on a worker
    // Waiting for the player leaves time for the message to go as well, so the watch is asked a
    // second time.
    if (!co_await std::move(player) || asked.check())
        co_return;
    AudioManager::instance().togglePlay(url, path);
}

// ---- BubbleFile ----

BubbleFile::BubbleFile(const MessageModel &message, bool isMe, int screenWidth, int maxWidth)
    : m_message(message), m_isMe(isMe)
{
    m_payload = json::parse(message.payload).value_or(Json::object());
    // A payload such as [1] parses but has no keys; the lookups by key below need an object.
    if (!m_payload.is_object())
        m_payload = Json::object();
    m_url = json::str(m_payload, "content");
    m_name = json::str(m_payload, "name");
    if (m_name.isEmpty())
        m_name = QStringLiteral("未知文件");
    m_sizeBytes = BubbleMetrics::payloadInt(m_payload, "size").value_or(0);
    // Only a JSON true counts for these two flags; a 1 or the text "true" does not.
    m_uploading = m_payload.value("uploading", Json(false)) == Json(true);
    m_uploadFailed = m_payload.value("failed", Json(false)) == Json(true);
    // The type is checked first because get<double>() throws on a text.
    if (m_payload.contains("progress") && m_payload["progress"].is_number())
        m_uploadProgress = m_payload["progress"].get<double>();

    // On a 360 px screen with a maxWidth of 300 this is 234 px. The floor of 120 holds even when
    // maxWidth is smaller.
    const int width = std::max(120, std::min(int(screenWidth * MaxRatio), maxWidth));
    // The height includes the bar only if one is due at this moment. A download that starts or
    // ends later needs a new bubble, which is why voiceFileRowKey changes with it.
    m_size = QSize(width, Pad + std::max(IconSize, columnHeight(hasBar(state()))) + Pad);
}

// Upload flags are those read at construction, while the download is looked up on each call, so
// the result can change during the bubble's life. A failed upload hides every other state.
BubbleFile::State BubbleFile::state() const
{
    if (m_uploadFailed)
        return State::UploadFailed;
    if (m_uploading)
        return State::Uploading;
    const VoiceFileState::Download d = VoiceFileState::instance().download(m_message.msgId);
    if (d.failed)
        return State::DownloadFailed;
    if (d.downloading)
        return State::Downloading;
    return State::Idle;
}

LineIcon BubbleFile::iconFor(const QString &name)
{
    const int dot = name.lastIndexOf(u'.');
    // The text after the last dot counts, in any letter case: "a.tar.gz" is "gz" and gets the
    // generic icon. A name without a dot is taken whole, so "pdf" gets the PDF icon.
    const QString ext = (dot < 0 ? name : name.mid(dot + 1)).toLower();
    if (ext == u"jpg" || ext == u"jpeg" || ext == u"png" || ext == u"gif")
        return LineIcon::DocImage;
    if (ext == u"pdf")
        return LineIcon::DocPdf;
    if (ext == u"txt")
        return LineIcon::DocText;
    if (ext == u"mp4")
        return LineIcon::VideoCam;
    if (ext == u"zip" || ext == u"rar")
        return LineIcon::DocArchive;
    return LineIcon::DocGeneric;
}

QString BubbleFile::sizeText(qint64 bytes)
{
    // Wording from sizeBeyondText takes precedence. Otherwise 1572864 bytes read "1.50 MB", and a
    // negative size counts as 0.
    if (const QString beyond = MessageFiles::sizeBeyondText(bytes); !beyond.isEmpty())
        return beyond;
    return QString::number(double(std::max<qint64>(0, bytes)) / 1024.0 / 1024.0, 'f', 2) + QStringLiteral(" MB");
}

// A local path must hold no "://" and name an existing file, not a folder. Everything else,
// including any message of a peer, is left to heldFile; an empty result means there is nothing to
// open yet.
QString BubbleFile::openablePath() const
{
    // Only the user's own message may name a file of this machine.
    if (m_isMe && !m_url.isEmpty() && !plainhttp::isHttpUrl(m_url) && !m_url.contains(QLatin1String("://"))
        && QFileInfo(m_url).isFile())
        return m_url;
    return MessageFiles::heldFile(m_payload, m_name, m_isMe);
}

QString BubbleFile::statusText() const
{
    switch (state()) {
    case State::UploadFailed:
        return QStringLiteral("上传失败 · 请重发");
    case State::Uploading:
        // The payload is outside input: a huge or negative progress stays a percentage.
        return QStringLiteral("上传中 ") + QString::number(qRound(std::clamp(m_uploadProgress, 0.0, 1.0) * 100)) + u'%';
    case State::DownloadFailed: {
        const QString why = VoiceFileState::instance().download(m_message.msgId).failure;
        return (why.isEmpty() ? QStringLiteral("下载失败") : why) + QStringLiteral(" · 点击重试");
    }
    case State::Downloading: {
        const double p = VoiceFileState::instance().download(m_message.msgId).progress;
        return QStringLiteral("下载中 ") + QString::number(std::clamp(qRound(p * 100), 0, 100)) + u'%';
    }
    case State::Idle:
        break;
    }
    const bool downloaded = !m_uploading && !m_uploadFailed && !openablePath().isEmpty();
    return (downloaded ? QStringLiteral("已下载 · ") : QString()) + sizeText(m_sizeBytes);
}

void BubbleFile::paint(QPainter &p, const QPoint &topLeft) const
{
    const QRectF box(topLeft, QSizeF(m_size));
    p.save();
    paintBox(p, box, m_isMe);
    const int iconTop = topLeft.y() + (m_size.height() - IconSize) / 2;
    p.drawPixmap(QRect(topLeft.x() + Pad, iconTop, IconSize, IconSize), lineIcon(iconFor(m_name), IconSize, kBlue));

    const int left = topLeft.x() + Pad + IconSize + Gap;
    const int colW = std::max(1, m_size.width() - Pad - IconSize - Gap - Pad);
    const QFont nameFont = pixelFont(14, QFont::Medium);
    const QFont lineFont = pixelFont(12);
    const QFontMetrics nm(nameFont), lm(lineFont);
    const State s = state();
    // The column is centred by the state as it is now, so the text moves up by half of the bar's
    // share when a bar is drawn.
    int y = topLeft.y() + (m_size.height() - columnHeight(hasBar(s))) / 2;
    p.setFont(nameFont);
    p.setPen(BubbleText::TextColor);
    p.drawText(QRect(left, y, colW, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               showntext::elided(nm, m_name, Qt::ElideRight, colW));
    y += nm.height() + 4;

    const QString status = statusText();
    QColor colour = kGrey;
    if (s == State::UploadFailed || s == State::DownloadFailed)
        colour = kRed;
    else if (s == State::Uploading)
        colour = kBlue;
    p.setFont(lineFont);
    p.setPen(colour);
    const QString shown = showntext::elided(lm, status, Qt::ElideRight, colW);
    p.drawText(QRect(left, y, colW, lm.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    // The flame follows the text as drawn, so the elided string is measured and not the full
    // status.
    if (s == State::Idle && m_message.burnSeconds() > 0) {
        const int x = left + lm.horizontalAdvance(shown) + 4;
        p.drawPixmap(QRect(x, y + (lm.height() - 14) / 2, 14, 14), lineIcon(LineIcon::Flame, 14, kRed));
    }
    y += lm.height();
    if (hasBar(s)) {
        // Upload progress is the payload's value from construction; download progress is read
        // live, so a repaint is enough to move the bar.
        const double progress = s == State::Uploading ? m_uploadProgress
                                                      : VoiceFileState::instance().download(m_message.msgId).progress;
        paintBar(p, QRectF(left, y + 6, colW, BarHeight), progress);
    }
    p.restore();
}

void BubbleFile::tap(QWidget *context)
{
    // The QPointer turns null if the widget is destroyed while the coroutine waits; open() tests
    // it after each wait.
    detachedLogged(open(QPointer<QWidget>(context), m_message, m_isMe), "file bubble");
}

QCoro::Task<void> BubbleFile::open(QPointer<QWidget> context, MessageModel message, bool isMe)
{
    // The row may be a moment behind the store (an upload or a download just ended).
    const std::optional<MessageModel> held = current(message);
    if (!held || !context)
        co_return;
    // A temporary bubble reuses the payload parsing and openablePath() on the store's copy. The
    // two 400s affect only its size, which is not used here.
    const BubbleFile now(*held, isMe, 400, 400);
    if (now.m_uploading || now.m_uploadFailed)
        co_return;
    if (const QString path = now.openablePath(); !path.isEmpty()) {
        MessageFiles::openDownloaded(path);
        startBurn(*held);
        co_return;
    }
    VoiceFileState &states = VoiceFileState::instance();
    const VoiceFileState::Download d = states.download(message.msgId);
    // A second tap while it downloads does nothing: the download goes on.
    if (d.downloading)
        co_return;
    // After a failed download the tap retries at once, without asking again.
    if (!d.failed) {
        // The file may go while the question is up (recalled, deleted, burnt): then nothing is fetched.
        OfferWatch asked(message.convId, {message.msgId}, nullptr);
        auto ask = showConfirmDialog(context, QStringLiteral("下载文件"), QStringLiteral("是否下载该文件？"),
                                     QStringLiteral("下载"));
        const std::optional<bool> answer = co_await std::move(ask);
        // A dialog closed without an answer counts as a no, since an empty optional differs from
        // true.
        if (!context || answer != true)
            co_return;
        if (asked.check()) {
            TopToast::show(context, offered::goneText(offered::find(message.convId, message.msgId).state));
            co_return;
        }
    }
    auto run = states.downloadFile(*held, now.m_url, now.m_name, now.m_sizeBytes);
    const bool ok = co_await std::move(run);
    // If the widget is gone by now the file is not opened and no countdown starts, even when the
    // download succeeded.
    if (!ok || !context)
        co_return;
    // The path is read from the store's current payload, because the copy in held dates from
    // before the download.
    const std::optional<MessageModel> after = current(message);
    if (!after)
        co_return;
    startBurn(*after);
    const QString path = MessageFiles::ownPath(after->payload);
    if (!path.isEmpty())
        MessageFiles::openDownloaded(path);
}

// A file gives "|dl" while downloading, "|df" with the reason after a failure, and nothing
// otherwise. Progress is left out, so the key stays the same during a download.
QString voiceFileRowKey(const MessageModel &m)
{
    if (m.msgType == MessageType::File) {
        const VoiceFileState::Download d = VoiceFileState::instance().download(m.msgId);
        return d.downloading ? QStringLiteral("|dl") : d.failed ? QStringLiteral("|df") + d.failure : QString();
    }
    if (m.msgType == MessageType::Voice) {
        const Json payload = json::parse(m.payload).value_or(Json::object());
        // A length from the payload is fixed, so it needs no key part. Without one the key goes
        // from "|v0" to, say, "|v7" once the clip is measured.
        if (BubbleMetrics::payloadInt(payload, "duration"))
            return {};
        return QStringLiteral("|v") + QString::number(
            VoiceFileState::instance().cachedLength(json::str(payload, "content")).value_or(0));
    }
    return {};
}

} // namespace mobile
