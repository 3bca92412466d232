#include "platform/clipboard_reader.h"

#include "utils/background_pool.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <xcb/xcb.h>

namespace clipboardreader {
namespace {

using Clock = std::chrono::steady_clock;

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
// for here, each for kAnswerMs at most.
class X11Selection
{
public:
    X11Selection(const QByteArray &display, Source source)
        : m_conn(xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr))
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
        m_selection = source == Source::Selection ? xcb_atom_t(XCB_ATOM_PRIMARY) : atom("CLIPBOARD");
        m_property = atom("JIXUN_CLIPBOARD_READ");
        m_incr = atom("INCR");
        m_ready = m_selection && m_property && m_incr;
    }
    ~X11Selection() { xcb_disconnect(m_conn); }
    X11Selection(const X11Selection &) = delete;
    X11Selection &operator=(const X11Selection &) = delete;

    Content read(int parts)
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
        if ((parts & Image) && !readImage(offered, &content))
            return content;
        if (parts & Text)
            readText(offered, &content);
        return content;
    }

private:
    enum class Got { Data, None, NoAnswer };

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
        const Got got = convert(target, kMaxImageBytes, &bytes, &type);
        if (got == Got::NoAnswer) {
            content->answered = false;
            return false;
        }
        if (got == Got::Data && !bytes.isEmpty())
            content->image = bytes.startsWith("\x89PNG\r\n\x1a\n") ? bytes : asPng(bytes);
        return true;
    }

    void readText(const QList<xcb_atom_t> &offered, Content *content)
    {
        const xcb_atom_t target = firstOffered({"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/plain"}, offered);
        if (!target)
            return;
        QByteArray bytes;
        xcb_atom_t type = XCB_NONE;
        const Got got = convert(target, kMaxTextBytes, &bytes, &type);
        if (got == Got::NoAnswer)
            content->answered = false;
        else if (got == Got::Data)
            content->text = type == XCB_ATOM_STRING ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
    }

    // Asks the owner for `target` and takes its answer, in pieces when it sends it so
    // (INCR). More than `cap` bytes count as none.
    Got convert(xcb_atom_t target, qint64 cap, QByteArray *out, xcb_atom_t *type)
    {
        out->clear();
        xcb_delete_property(m_conn, m_window, m_property);
        xcb_convert_selection(m_conn, m_window, m_selection, target, m_property, XCB_CURRENT_TIME);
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

    // The next event of `kind` that `match` takes, within kAnswerMs; others are dropped.
    template<class Match>
    XReply<xcb_generic_event_t> waitFor(uint8_t kind, Match match)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAnswerMs);
        pollfd fd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_conn)) {
                auto e = owned(event);
                if ((e->response_type & 0x7f) == kind && match(e.get()))
                    return e;
            }
            if (xcb_connection_has_error(m_conn))
                return owned<xcb_generic_event_t>(nullptr);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return owned<xcb_generic_event_t>(nullptr);
            ::poll(&fd, 1, int(left));
        }
    }

    xcb_connection_t *m_conn;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_selection = XCB_NONE;
    xcb_atom_t m_property = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
    bool m_ready = false;
};

// Through Qt, on this thread: the clipboard of this process, or one the platform keeps in
// the process. A bitmap without encoded bytes is encoded on a worker.
QCoro::Task<Content> readThroughQt(int parts, QClipboard::Mode mode)
{
    Content content;
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(mode);
    if (!mime)
        co_return content;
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

QCoro::Task<Content> read(int parts, Source source)
{
    const QClipboard::Mode mode = source == Source::Selection ? QClipboard::Selection : QClipboard::Clipboard;
    QClipboard *clipboard = QGuiApplication::clipboard();
    const bool ours = mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || ours)
        co_return co_await readThroughQt(parts, mode);
    const QByteArray display = qgetenv("DISPLAY");
    QFuture<Content> work = QtConcurrent::run(backgroundPool(), [display, source, parts] {
        X11Selection selection(display, source);
        return selection.read(parts);
    });
    Content content = co_await work;
    if (!content.answered)
        qWarning().noquote() << "❌ [Clipboard] 剪贴板的所有者没有应答，放弃读取";
    co_return content;
}

} // namespace clipboardreader
