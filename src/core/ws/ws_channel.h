#pragma once
#include "utils/json.h"

#include <QAbstractSocket>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

// A received text frame: its JSON, nullopt when it is not valid JSON. For a READ receipt,
// which can name 100 000 messages, the ids are converted on the link thread and taken out
// of the JSON ("msgIds" removed), so that neither the conversion nor freeing them holds the
// UI thread; `readIds` is empty for every other frame.
struct WsFrame {
    std::optional<Json> json;
    QStringList readIds;
    bool hasReadIds = false; // "msgIds" was an array (possibly empty) and moved here
};

// One WebSocket connection whose socket lives on the link thread: frames are read and
// parsed there and handed to this object's (the UI) thread in arrival order, so a burst of
// thousands of frames never decodes on the UI thread. The calls mirror QWebSocket's.
class WsChannel : public QObject
{
    Q_OBJECT
public:
    explicit WsChannel(QObject *parent = nullptr);
    ~WsChannel() override;

    // The largest frame accepted: a larger one ends the connection (and a reconnection follows).
    static constexpr qint64 kMaxFrameBytes = 8 * 1024 * 1024;

    void open(const QUrl &url);
    // Queued for the link thread; the length written, 0 when the channel is not connected.
    qint64 sendTextMessage(const QByteArray &utf8);
    // Ends the connection: what was sent before still goes out, then it closes (on the link
    // thread, within a short bound). No signal follows.
    void abort();
    QAbstractSocket::SocketState state() const { return m_state; }

    // The frames received so far and not taken yet, oldest first; at most `max` of them.
    QList<WsFrame> takeFrames(int max);
    bool hasFrames() const;

    struct Shared; // the received frames, between the two threads

signals:
    void connected();
    void disconnected();
    void errorOccurred();
    // Frames wait in takeFrames(); emitted once per batch the link thread parsed.
    void framesReady();
    void binaryReceived();

private:
    std::shared_ptr<Shared> m_shared;
    QObject *m_worker = nullptr; // lives on the link thread
    QAbstractSocket::SocketState m_state = QAbstractSocket::UnconnectedState;
};
