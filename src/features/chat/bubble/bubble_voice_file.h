#pragma once
// Voice clips and files of the mobile list. A voice bubble shows play or pause (following
// the one voice player) and the clip's length: the payload's "duration", else measured once
// per address. A file bubble shows the icon of its extension, the name and the first state
// that applies: upload failed, uploading, download failed, downloading, else the size
// ("已下载 · " once this message's own copy is there). Received files download on request
// into Downloads/澄话 under a path of their own; clips come through the voice clip cache.
// A peer's content is followed only when it is http(s).
#include "features/chat/bubble/mobile_bubble.h"
#include "utils/json.h"
#include "widgets/pc/line_icons.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <optional>

namespace mobile {

class BubbleVoice : public MobileBubble
{
public:
    static constexpr int Radius = 8;
    static constexpr int PadH = 12;
    static constexpr int PadV = 8;
    static constexpr int IconSize = 24;
    static constexpr int Gap = 6;
    static constexpr int MinWidth = 60;
    static constexpr double MaxRatio = 0.6;

    BubbleVoice(const MessageModel &message, bool isMe, int screenWidth);

    QSize size() const override { return m_size; }
    void paint(QPainter &p, const QPoint &topLeft) const override;
    bool tappable() const override { return true; }
    void tap(QWidget *context) override;

    // The length shown: the payload's whole seconds, else a measured one; none meanwhile.
    std::optional<qint64> length() const;
    // "7″"-style label ("7" and a double quote), empty without a length.
    static QString lengthText(std::optional<qint64> seconds);
    QString url() const { return m_url; }
    bool playing() const;
    // Fetches the clip (once per address), starts a burn countdown and toggles the player.
    static QCoro::Task<void> play(MessageModel message, bool isMe);

private:
    MessageModel m_message;
    bool m_isMe;
    QString m_url;
    std::optional<qint64> m_fromServer;
    QSize m_size;
};

class BubbleFile : public MobileBubble
{
public:
    static constexpr int Radius = 8;
    static constexpr int Pad = 12;
    static constexpr int IconSize = 36;
    static constexpr int Gap = 10;
    static constexpr int BarHeight = 4;
    static constexpr double MaxRatio = 0.65;

    enum class State { UploadFailed, Uploading, DownloadFailed, Downloading, Idle };

    BubbleFile(const MessageModel &message, bool isMe, int screenWidth, int maxWidth);

    QSize size() const override { return m_size; }
    void paint(QPainter &p, const QPoint &topLeft) const override;
    bool tappable() const override { return true; }
    void tap(QWidget *context) override;

    State state() const;
    // The second line as the bubble shows it now.
    QString statusText() const;
    QString name() const { return m_name; }
    // The file this message opens now: its own download, or the user's own local file.
    QString openablePath() const;

    static LineIcon iconFor(const QString &name);
    // bytes / 1024 / 1024 with two decimals and " MB".
    static QString sizeText(qint64 bytes);
    static QCoro::Task<void> open(QPointer<QWidget> context, MessageModel message, bool isMe);

private:
    MessageModel m_message;
    bool m_isMe;
    Json m_payload;
    QString m_url;
    QString m_name;
    qint64 m_sizeBytes = 0;
    bool m_uploading = false;
    double m_uploadProgress = 0;
    bool m_uploadFailed = false;
    QSize m_size;
};

// The key part of a voice or file row that changes its layout (a measured length, a
// download that starts or ends); empty for other messages.
QString voiceFileRowKey(const MessageModel &message);

} // namespace mobile
