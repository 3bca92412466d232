#include "core/ws/ws_channel.h"
#include "utils/worker_pools.h"

#include <QMutex>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <deque>

struct WsChannel::Shared {
    mutable QMutex lock;
    std::deque<WsFrame> frames;
};

namespace {

// A READ receipt's ids as the chat store takes them: texts as they are, anything else as
// its JSON text. They leave the frame, which then holds only the small fields.
void takeReadIds(WsFrame &frame)
{
    if (!frame.json || !frame.json->is_object() || json::str(*frame.json, "type") != QLatin1String("READ"))
        return;
    const auto dataIt = frame.json->find("data");
    if (dataIt == frame.json->end() || !dataIt->is_object())
        return;
    const auto idsIt = dataIt->find("msgIds");
    if (idsIt == dataIt->end() || !idsIt->is_array())
        return;
    frame.readIds.reserve(qsizetype(idsIt->size()));
    for (const Json &id : *idsIt)
        frame.readIds.append(id.is_string() ? json::toQString(id.get_ref<const std::string &>())
                                            : json::toQString(id.dump()));
    frame.hasReadIds = true;
    dataIt->erase(idsIt);
}

// The connections still open on the link thread, and whether the thread ends once they
// are closed; both touched on the link thread only.
QList<QObject *> &openWorkers()
{
    static auto *const workers = new QList<QObject *>; // never freed: the thread may outlive main()
    return *workers;
}
bool g_endWhenClosed = false;

// What a closing connection is given to send what it was handed and say goodbye.
constexpr int kCloseMs = 500;

// The thread every channel's socket lives on, made on first use and kept until the program
// ends: it stops with the other threads before the application object goes, once every
// connection has sent what it was handed (a hang-up at the program's end, a sign-out's)
// and closed, within kCloseMs, so that no socket of it still runs while Qt's network and
// event globals are torn down.
QThread *linkThread();

// The link-thread side: owns the socket, parses each text frame as it comes and tells the
// UI side once per event-loop turn that frames wait.
class ChannelWorker : public QObject
{
    Q_OBJECT
public:
    explicit ChannelWorker(std::shared_ptr<WsChannel::Shared> shared) : m_shared(std::move(shared)) {}

    ~ChannelWorker() override { settle(); }

    void open(const QUrl &url)
    {
        openWorkers().append(this);
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        m_socket->setMaxAllowedIncomingMessageSize(quint64(WsChannel::kMaxFrameBytes));
        m_socket->setMaxAllowedIncomingFrameSize(quint64(WsChannel::kMaxFrameBytes));
        // A long text goes out in one frame: Qt's receiving side (QtWebSockets 6.4) decodes
        // each frame of a text on its own and drops the link when a character's bytes are
        // split between two frames, which 512 KiB frames of Chinese text do.
        m_socket->setOutgoingFrameSize(quint64(WsChannel::kMaxFrameBytes));
        connect(m_socket, &QWebSocket::connected, this, &ChannelWorker::connected);
        connect(m_socket, &QWebSocket::disconnected, this, &ChannelWorker::disconnected);
        connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [this](QAbstractSocket::SocketError) { emit errorOccurred(); });
        connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &) { emit binaryReceived(); });
        connect(m_socket, &QWebSocket::textMessageReceived, this, &ChannelWorker::received);
        m_socket->open(url);
    }
    void send(const QByteArray &utf8)
    {
        if (m_socket)
            m_socket->sendTextMessage(QString::fromUtf8(utf8));
    }
    // The connection ends: what was sent before goes out first (a hang-up), then the close,
    // within kCloseMs; a connection not open yet ends at once. Then the worker goes when its
    // channel asked (`drop`); at the thread's end it stays for the channel to let go of.
    void end(bool drop)
    {
        m_drop = m_drop || drop;
        if (std::exchange(m_ending, true)) {
            if (drop && m_ended)
                deleteLater();
            return;
        }
        // No word of it reaches the channel any more.
        disconnect();
        if (m_socket)
            m_socket->disconnect(this);
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
            if (m_socket)
                m_socket->abort();
            ended();
            return;
        }
        connect(m_socket, &QWebSocket::disconnected, this, &ChannelWorker::ended);
        QTimer::singleShot(kCloseMs, this, [this] {
            m_socket->abort();
            ended();
        });
        m_socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    }

signals:
    void connected();
    void disconnected();
    void errorOccurred();
    void framesReady();
    void binaryReceived();

private:
    void received(const QString &text)
    {
        WsFrame frame{json::parse(text), {}};
        takeReadIds(frame);
        {
            QMutexLocker lock(&m_shared->lock);
            m_shared->frames.push_back(std::move(frame));
        }
        // Every frame the socket decoded in this turn goes over in one batch.
        if (!m_flushScheduled) {
            m_flushScheduled = true;
            QTimer::singleShot(0, this, [this] {
                m_flushScheduled = false;
                emit framesReady();
            });
        }
    }

    void ended()
    {
        if (std::exchange(m_ended, true))
            return;
        settle();
        if (m_drop)
            deleteLater();
    }
    // No longer open: the thread's end waits for it no more.
    void settle()
    {
        openWorkers().removeOne(this);
        if (g_endWhenClosed && openWorkers().isEmpty())
            QThread::currentThread()->quit();
    }

    std::shared_ptr<WsChannel::Shared> m_shared;
    QWebSocket *m_socket = nullptr;
    bool m_flushScheduled = false;
    bool m_ending = false;
    bool m_ended = false;
    bool m_drop = false;
};

QThread *linkThread()
{
    static QThread *thread = [] {
        auto *t = new QThread; // never freed: stopped at the end
        t->setObjectName(QStringLiteral("WsLink"));
        auto *inThread = new QObject; // never freed either: the stop may be asked again
        inThread->moveToThread(t);
        workerpools::add(t, [inThread] {
            // Queued behind every call handed to the thread before: the frames it was
            // handed are written, then every connection closes.
            QMetaObject::invokeMethod(
                inThread,
                [] {
                    g_endWhenClosed = true;
                    if (openWorkers().isEmpty()) {
                        QThread::currentThread()->quit();
                        return;
                    }
                    for (QObject *worker : QList<QObject *>(openWorkers()))
                        static_cast<ChannelWorker *>(worker)->end(false);
                },
                Qt::QueuedConnection);
        });
        t->start();
        return t;
    }();
    return thread;
}

} // namespace

WsChannel::WsChannel(QObject *parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    auto *worker = new ChannelWorker(m_shared);
    worker->moveToThread(linkThread());
    m_worker = worker;
    // Queued: the worker's signals come from the link thread, in the order it sent them.
    connect(worker, &ChannelWorker::connected, this, [this] {
        m_state = QAbstractSocket::ConnectedState;
        emit connected();
    });
    connect(worker, &ChannelWorker::disconnected, this, [this] {
        m_state = QAbstractSocket::UnconnectedState;
        emit disconnected();
    });
    connect(worker, &ChannelWorker::errorOccurred, this, &WsChannel::errorOccurred);
    connect(worker, &ChannelWorker::framesReady, this, &WsChannel::framesReady);
    connect(worker, &ChannelWorker::binaryReceived, this, &WsChannel::binaryReceived);
}

WsChannel::~WsChannel() { abort(); }

void WsChannel::open(const QUrl &url)
{
    m_state = QAbstractSocket::ConnectingState;
    auto *worker = static_cast<ChannelWorker *>(m_worker);
    QMetaObject::invokeMethod(worker, [worker, url] { worker->open(url); }, Qt::QueuedConnection);
}

qint64 WsChannel::sendTextMessage(const QByteArray &utf8)
{
    if (m_state != QAbstractSocket::ConnectedState || !m_worker)
        return 0;
    auto *worker = static_cast<ChannelWorker *>(m_worker);
    QMetaObject::invokeMethod(worker, [worker, utf8] { worker->send(utf8); }, Qt::QueuedConnection);
    return utf8.size();
}

void WsChannel::abort()
{
    if (!m_worker)
        return;
    auto *worker = static_cast<ChannelWorker *>(std::exchange(m_worker, nullptr));
    worker->disconnect(this);
    // The worker goes away on its own thread once its socket is closed.
    QMetaObject::invokeMethod(worker, [worker] { worker->end(true); }, Qt::QueuedConnection);
    m_state = QAbstractSocket::UnconnectedState;
    QMutexLocker lock(&m_shared->lock);
    m_shared->frames.clear();
}

QList<WsFrame> WsChannel::takeFrames(int max)
{
    QList<WsFrame> out;
    QMutexLocker lock(&m_shared->lock);
    while (!m_shared->frames.empty() && out.size() < max) {
        out.append(std::move(m_shared->frames.front()));
        m_shared->frames.pop_front();
    }
    return out;
}

bool WsChannel::hasFrames() const
{
    QMutexLocker lock(&m_shared->lock);
    return !m_shared->frames.empty();
}

#include "ws_channel.moc"
