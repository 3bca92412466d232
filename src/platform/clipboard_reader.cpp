#include "platform/clipboard_reader.h"

#include "utils/background_pool.h"
#include "utils/blocking.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace clipboardreader {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_underWay{0};

// The reads under way, cancelled all at once when the application quits.
struct Running {
    std::mutex lock;
    std::vector<std::weak_ptr<Cancel>> cancels;
    bool quitting = false;
};
Running &running()
{
    static Running *const r = new Running; // never freed: a read's thread may outlive the exit
    return *r;
}

void cancelAll()
{
    Running &r = running();
    const std::lock_guard guard(r.lock);
    r.quitting = true;
    for (const std::weak_ptr<Cancel> &c : r.cancels)
        if (const auto cancel = c.lock())
            cancel->cancel();
    r.cancels.clear();
}

// False once the application quits: nothing more is read.
bool enlist(const std::shared_ptr<Cancel> &cancel)
{
    static const bool watching = [] {
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, &cancelAll);
        return true;
    }();
    Q_UNUSED(watching);
    Running &r = running();
    const std::lock_guard guard(r.lock);
    if (r.quitting)
        return false;
    std::erase_if(r.cancels, [](const std::weak_ptr<Cancel> &c) { return c.expired(); });
    r.cancels.push_back(cancel);
    return true;
}

template<class T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

template<class T>
XReply<T> owned(T *reply)
{
    return XReply<T>(reply, &std::free);
}

// A picture in any format Qt reads, as PNG; empty when it is none (any thread).
QByteArray asPng(const QByteArray &bytes)
{
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    const QImage image = reader.read(); // the first frame of an animation
    if (image.isNull())
        return {};
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, "PNG") ? out : QByteArray();
}

// One read of the X selection, on a connection of its own: the owner's answers are waited
// for here, each for kAnswerMs at most and all of them until `deadline`, or until cancelled.
class X11Selection
{
public:
    X11Selection(const QByteArray &display, Source source, int cancelFd, Clock::time_point deadline, quint32 time)
        : m_conn(xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr)), m_cancelFd(cancelFd),
          m_deadline(deadline), m_time(time)
    {
        if (xcb_connection_has_error(m_conn))
            return;
        const xcb_setup_t *setup = xcb_get_setup(m_conn);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
        if (!screen)
            return;
        m_window = xcb_generate_id(m_conn);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        m_selection = source == Source::Selection ? xcb_atom_t(XCB_ATOM_PRIMARY)
                      : source == Source::Drag    ? atom("XdndSelection")
                                                  : atom("CLIPBOARD");
        m_drag = source == Source::Drag;
        m_property = atom("JIXUN_CLIPBOARD_READ");
        m_incr = atom("INCR");
        m_ready = m_selection && m_property && m_incr;
    }
    ~X11Selection() { xcb_disconnect(m_conn); }
    X11Selection(const X11Selection &) = delete;
    X11Selection &operator=(const X11Selection &) = delete;

    Content read(int parts)
    {
        Content content = readParts(parts);
        content.cancelled = m_cancelled;
        if (m_cancelled)
            content.answered = false;
        return content;
    }

private:
    enum class Got { Data, None, NoAnswer };

    Content readParts(int parts)
    {
        Content content;
        if (!m_ready) {
            qWarning().noquote() << "❌ [Clipboard] 无法连接 X 服务器读取剪贴板";
            return content;
        }
        const auto owner = owned(xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, m_selection), nullptr));
        if (!owner || owner->owner == XCB_NONE)
            return content; // an empty clipboard
        QList<xcb_atom_t> offered;
        // A drag's formats came with it; its source need not list them again.
        if (!m_drag) {
            QByteArray bytes;
            xcb_atom_t type = XCB_NONE;
            switch (convert(atom("TARGETS"), 4 * 4096, &bytes, &type)) {
            case Got::NoAnswer:
                content.answered = false;
                return content;
            case Got::Data:
                for (qsizetype i = 0; type == XCB_ATOM_ATOM && i + 4 <= bytes.size(); i += 4) {
                    xcb_atom_t a = XCB_NONE;
                    std::memcpy(&a, bytes.constData() + i, sizeof a);
                    offered.append(a);
                }
                break;
            case Got::None:
                break; // an owner that lists nothing may still give text when asked
            }
        }
        if ((parts & Urls) && !readUrls(&content))
            return content;
        if ((parts & Image) && !readImage(offered, &content))
            return content;
        if (parts & Text)
            readText(offered, &content);
        return content;
    }

    xcb_atom_t atom(const char *name)
    {
        const auto reply = owned(xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The first of `names` that the owner offers (all of them when it listed nothing).
    xcb_atom_t firstOffered(const QList<QByteArray> &names, const QList<xcb_atom_t> &offered)
    {
        for (const QByteArray &name : names)
            if (const xcb_atom_t a = atom(name.constData()); a && (offered.isEmpty() || offered.contains(a)))
                return a;
        return XCB_NONE;
    }

    // False when the owner stopped answering (`content` says so).
    bool readImage(const QList<xcb_atom_t> &offered, Content *content)
    {
        if (offered.isEmpty())
            return true; // a picture is only taken when it is offered
        QList<QByteArray> types{"image/png"};
        for (const QByteArray &mime : QImageReader::supportedMimeTypes())
            if (mime != "image/png" && mime.startsWith("image/"))
                types.append(mime);
        const xcb_atom_t target = firstOffered(types, offered);
        if (!target)
            return true;
        QByteArray bytes;
        xcb_atom_t type = XCB_NONE;
        const Got got = fetch(target, kMaxImageBytes, &bytes, &type, content);
        if (got == Got::NoAnswer)
            return false;
        if (got == Got::Data && !bytes.isEmpty())
            content->image = bytes.startsWith("\x89PNG\r\n\x1a\n") ? bytes : asPng(bytes);
        return true;
    }

    // Text is only what comes in a text type: an answer of another type (numbers, a
    // picture) pasted as text would bring its bytes, NULs and all, into the message.
    bool readText(const QList<xcb_atom_t> &offered, Content *content)
    {
        const QList<QByteArray> names{"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/plain"};
        const xcb_atom_t target = firstOffered(names, offered);
        if (!target)
            return true;
        QByteArray bytes;
        xcb_atom_t type = XCB_NONE;
        const Got got = fetch(target, kMaxTextBytes, &bytes, &type, content);
        if (got != Got::Data)
            return got != Got::NoAnswer;
        if (type == XCB_ATOM_STRING) {
            content->text = QString::fromLatin1(bytes);
            return true;
        }
        for (const QByteArray &name : names)
            if (type == atom(name.constData())) {
                content->text = QString::fromUtf8(bytes);
                return true;
            }
        qWarning().noquote() << "❌ [Clipboard] 剪贴板的内容不是文本，不粘贴";
        return true;
    }

    // The addresses a drop carries, one a line ("#" lines are comments).
    bool readUrls(Content *content)
    {
        const xcb_atom_t target = atom("text/uri-list");
        QByteArray bytes;
        xcb_atom_t type = XCB_NONE;
        const Got got = fetch(target, kMaxTextBytes, &bytes, &type, content);
        if (got != Got::Data || (type != target && type != atom("UTF8_STRING") && type != XCB_ATOM_STRING))
            return got != Got::NoAnswer;
        for (const QByteArray &line : bytes.split('\n')) {
            const QByteArray url = line.trimmed();
            if (!url.isEmpty() && !url.startsWith('#'))
                content->urls.append(QUrl::fromEncoded(url));
        }
        return true;
    }

    // convert(), an owner that gave nothing in time marked in `content`.
    Got fetch(xcb_atom_t target, qint64 cap, QByteArray *out, xcb_atom_t *type, Content *content)
    {
        const Got got = convert(target, cap, out, type);
        if (got == Got::NoAnswer)
            content->answered = false;
        return got;
    }

    // Asks the owner for `target` and takes its answer, in pieces when it sends it so
    // (INCR). More than `cap` bytes count as none.
    Got convert(xcb_atom_t target, qint64 cap, QByteArray *out, xcb_atom_t *type)
    {
        out->clear();
        xcb_delete_property(m_conn, m_window, m_property);
        xcb_convert_selection(m_conn, m_window, m_selection, target, m_property, m_time);
        xcb_flush(m_conn);
        const auto notify = waitFor(XCB_SELECTION_NOTIFY, [this, target](const xcb_generic_event_t *e) {
            const auto *n = reinterpret_cast<const xcb_selection_notify_event_t *>(e);
            return n->requestor == m_window && n->selection == m_selection && n->target == target;
        });
        if (!notify)
            return Got::NoAnswer;
        if (reinterpret_cast<const xcb_selection_notify_event_t *>(notify.get())->property == XCB_NONE)
            return Got::None;
        bool more = false;
        if (!take(cap, out, type, &more))
            return Got::None;
        if (*type != m_incr)
            return more ? Got::None : Got::Data;
        // In pieces: deleting the property asks for the next, an empty one ends it.
        out->clear();
        xcb_delete_property(m_conn, m_window, m_property);
        xcb_flush(m_conn);
        for (;;) {
            const auto piece = waitFor(XCB_PROPERTY_NOTIFY, [this](const xcb_generic_event_t *e) {
                const auto *p = reinterpret_cast<const xcb_property_notify_event_t *>(e);
                return p->window == m_window && p->atom == m_property && p->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!piece)
                return Got::NoAnswer;
            QByteArray chunk;
            if (!take(cap - out->size(), &chunk, type, &more, true) || more)
                return Got::None;
            if (chunk.isEmpty())
                return Got::Data;
            out->append(chunk);
        }
    }

    // Reads the property (deleting it when asked); false when there is none or it is over `cap`.
    bool take(qint64 cap, QByteArray *out, xcb_atom_t *type, bool *more, bool remove = false)
    {
        const uint32_t words = uint32_t(std::max<qint64>(0, cap) / 4 + 1);
        const auto reply = owned(xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, remove, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, words), nullptr));
        xcb_flush(m_conn);
        if (!reply)
            return false;
        *type = reply->type;
        const int length = xcb_get_property_value_length(reply.get());
        *more = reply->bytes_after > 0;
        if (length > cap)
            return false;
        out->append(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
        return true;
    }

    // The next event of `kind` that `match` takes, within kAnswerMs and before the whole
    // read's deadline; others are dropped. Null as well once the read is cancelled.
    template<class Match>
    XReply<xcb_generic_event_t> waitFor(uint8_t kind, Match match)
    {
        const Clock::time_point deadline = std::min(Clock::now() + std::chrono::milliseconds(kAnswerMs), m_deadline);
        pollfd fds[2]{{xcb_get_file_descriptor(m_conn), POLLIN, 0}, {m_cancelFd, POLLIN, 0}};
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_conn)) {
                auto e = owned(event);
                if ((e->response_type & 0x7f) == kind && match(e.get()))
                    return e;
            }
            if (xcb_connection_has_error(m_conn) || m_cancelled)
                return owned<xcb_generic_event_t>(nullptr);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return owned<xcb_generic_event_t>(nullptr);
            ::poll(fds, 2, int(left));
            m_cancelled = fds[1].revents != 0;
        }
    }

    xcb_connection_t *m_conn;
    int m_cancelFd;
    Clock::time_point m_deadline;
    xcb_timestamp_t m_time;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_selection = XCB_NONE;
    xcb_atom_t m_property = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
    bool m_drag = false;
    bool m_ready = false;
    bool m_cancelled = false;
};

// Through Qt, on this thread: the clipboard of this process, or one the platform keeps in
// the process. A bitmap without encoded bytes is encoded on a worker.
QCoro::Task<Content> readThroughQt(int parts, QClipboard::Mode mode)
{
    Content content;
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(mode);
    if (!mime)
        co_return content;
    if (mime->inherits("QInternalMimeData")) // another program's, read from it when asked
        blocking::declare(blocking::Kind::OutsideData, "the clipboard");
    if (parts & Text)
        content.text = mime->text();
    if (!(parts & Image))
        co_return content;
    if (mime->hasFormat(QStringLiteral("image/png"))) {
        content.image = mime->data(QStringLiteral("image/png"));
        if (!content.image.isEmpty())
            co_return content;
    }
    if (!mime->hasImage())
        co_return content;
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull())
        co_return content;
    QFuture<QByteArray> work = QtConcurrent::run(backgroundPool(), [image] {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return out;
    });
    content.image = co_await work;
    co_return content;
}

} // namespace

Cancel::Cancel() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Cancel::~Cancel()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Cancel::cancel()
{
    const uint64_t one = 1;
    if (m_fd >= 0)
        [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
}

bool Cancel::isCancelled() const
{
    pollfd fd{m_fd, POLLIN, 0};
    return m_fd >= 0 && ::poll(&fd, 1, 0) > 0;
}

int readsUnderWay() { return g_underWay.load(); }

QCoro::Task<Content> read(int parts, Source source, std::shared_ptr<Cancel> cancel, quint32 time)
{
    const QClipboard::Mode mode = source == Source::Selection ? QClipboard::Selection : QClipboard::Clipboard;
    QClipboard *clipboard = QGuiApplication::clipboard();
    bool ours = source != Source::Drag
                && (mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard());
    // Qt learns that another program took the clipboard over when it reads the X server's
    // word of it: until then it still says the clipboard is ours, yet hands out the other
    // program's data, read on this thread when asked.
    if (ours && QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QMimeData *mime = clipboard->mimeData(mode);
        ours = mime && !mime->inherits("QInternalMimeData");
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb") || ours)
        co_return co_await readThroughQt(parts, mode);
    if (!cancel)
        cancel = std::make_shared<Cancel>();
    Content content;
    content.answered = false;
    content.cancelled = true;
    if (!enlist(cancel))
        co_return content; // the application is quitting
    // A thread of its own, not a pool's: the exit waits for a pool's threads, and this one
    // may sit on another program until it is cancelled.
    QPromise<Content> promise;
    QFuture<Content> work = promise.future();
    promise.start();
    const QByteArray display = qgetenv("DISPLAY");
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kReadMs);
    ++g_underWay;
    std::thread([promise = std::move(promise), display, source, parts, cancel, deadline, time]() mutable {
        {
            X11Selection selection(display, source, cancel->fd(), deadline, time);
            promise.addResult(selection.read(parts));
        }
        promise.finish();
        --g_underWay;
    }).detach();
    content = co_await work;
    if (!content.answered && !content.cancelled)
        qWarning().noquote() << "❌ [Clipboard] 剪贴板的所有者没有及时给出内容，放弃读取";
    co_return content;
}

} // namespace clipboardreader
