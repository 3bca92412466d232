#pragma once
// What the media rows of one open conversation hold while the pane shows it: decoded
// pictures (through the worker decoder), sticker files and their animation, the burn
// covers of images, voice playback and the state of file downloads. The list asks for a
// row's state when it paints the row and repaints only the row whose state changed.
// Downloads belong to the download service (FileDownloads): they go on when the pane
// shows another conversation or closes, and a pane built again shows their progress.
#include "core/models/message_model.h"
#include "core/sticker/sticker_models.h"
#include "core/media/plain_http.h"
#include "features_desktop/chat/message_bubbles_desktop.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>

class QWidget;

// What the sticker library needs to open on a sticker's pack for the same conversation.
struct StickerLibraryRequest
{
    qint64 burnSeconds = 0;
    qint64 convId = 0;
    bool isGroup = false;
    qint64 targetId = 0; // the peer in a one-to-one chat, the conversation id in a group
    StickerPack pack;
};
Q_DECLARE_METATYPE(StickerLibraryRequest)

class ChatMediaController : public QObject
{
    Q_OBJECT
public:
    // `context`: the view dialogs and viewers open over.
    explicit ChatMediaController(QWidget *context);
    ~ChatMediaController() override;

    // The state a row paints with; null while the message has none.
    const BubbleMedia *state(const QString &msgId) const;
    // Called for each media row painted: starts what it needs (picture, sticker file,
    // cover, burn cover) once and keeps its animation and loading marks moving while it
    // is painted. `size` is the body's display size.
    void prepare(const MessageModel &message, const BubbleData &data, QSize size, qreal dpr);
    int spinAngle() const;
    bool isDownloading(const QString &msgId) const;

    // A left click on a body.
    void click(const MessageModel &message, const BubbleData &data);
    void clickImage(const MessageModel &message, const BubbleData &data);
    void clickVideo(const MessageModel &message, const BubbleData &data);
    QCoro::Task<void> clickVoice(MessageModel message, BubbleData data);
    QCoro::Task<void> clickFile(MessageModel message, BubbleData data);
    void clickSticker(const MessageModel &message, const BubbleData &data);

    // The conversation's images a viewer pages through: in list order, empty contents
    // left out, and a peer's content only when it is an http(s) address; with `msgIds`, the
    // message of each.
    static QStringList viewableImages(qint64 convId, qint64 myUid, QStringList *msgIds = nullptr);
    static StickerLibraryRequest stickerRequest(const MessageModel &message, const BubbleData &data, qint64 myUid);

    // Streams the file of a message to its own new path in the download folder (bounded by
    // the size the message announced); true when it is there. The path is remembered with
    // the message.
    QCoro::Task<bool> download(MessageModel message, BubbleData data);

signals:
    // A row's state changed; `relayout` when its height changes (a download bar).
    void changed(const QString &msgId, bool relayout);
    // An animated sticker turned to its next frame: only its body needs painting.
    void frameTurned(const QString &msgId);
    void stickerLibraryRequested(const StickerLibraryRequest &request);

private:
    BubbleMedia &entry(const QString &msgId);
    void touch(const QString &msgId);
    void evict();
    void preparePicture(const QString &msgId, const QString &source, QSize px, qreal dpr, bool cover,
                        SourceTrust trust);
    void prepareBlur(const QString &msgId, QSize px);
    QCoro::Task<void> loadSticker(QString msgId, QString url, SourceTrust trust, QSize px);
    void onDecoded(const QString &source);
    void tick();
    void startBurn(const MessageModel &message);
    // Copies the service's state of the message's download into its row.
    void syncDownload(const QString &msgId);

    // chat_media_sources.cpp: the worker decoder.
    void connectDecoder();
    // The decoded picture of `source` at `px` device pixels (covering the box when
    // `cover`, inside it otherwise); null while it decodes (onDecoded follows) or when it
    // cannot be had.
    static QImage decodedPicture(const QString &source, QSize px, bool cover, SourceTrust trust);
    static bool decodeFailed(const QString &source);

    QPointer<QWidget> m_context;
    QHash<QString, BubbleMedia> m_states;
    QHash<QString, qint64> m_lastPaint; // msgId → when the row was last painted
    QHash<QString, QSet<QString>> m_bySource; // picture source → rows waiting for it
    QSet<QString> m_marks; // rows showing an upload or a missing video's spinner
    QSet<QString> m_blurring;
    QSet<QString> m_stickerLookups;
    QHash<QString, qint64> m_nextFrameAt;
    QElapsedTimer m_clock;
    QTimer m_tick;
    std::shared_ptr<bool> m_alive;
};
