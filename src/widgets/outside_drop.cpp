/*
 * Watches the X11 drag messages on their way to Qt, holds a drop back while its data is read, then
 * sends the same message to the window again. XdndEnter records which kinds the drag offers; the
 * first XdndDrop starts readAndDeliver(), and the second is recognised through m_ready and let
 * through. While Qt handles that one, urls() and text() answer from m_delivering. Without
 * install(), or on another platform, both read the mime data directly.
 */
#include "widgets/outside_drop.h"

#include "platform/clipboard_reader.h"
#include "utils/blocking.h"
#include "utils/logged_task.h"
#include "widgets/top_toast.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

namespace outsidedrop {
namespace {

struct Read {
    QList<QUrl> urls;
    QString text;
};

class Filter : public QAbstractNativeEventFilter
{
public:
    explicit Filter(xcb_connection_t *conn) : m_conn(conn)
    {
        m_enter = atom("XdndEnter");
        m_drop = atom("XdndDrop");
        m_leave = atom("XdndLeave");
        m_finished = atom("XdndFinished");
        m_typeList = atom("XdndTypeList");
        m_uriList = atom("text/uri-list");
        for (const char *name : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING"})
            m_textTypes.append(atom(name));
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit marks events made with SendEvent, as drag messages are, and has to be masked
        // off before comparing: 0xA1 & 0x7f = 0x21, a client message.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *m = static_cast<const xcb_client_message_event_t *>(message);
        if (m->type == m_enter) {
            onEnter(*m);
            return false;
        }
        if (m->type != m_drop)
            return false;
        // The drop we let through once its data was read: delivered with that data.
        if (m_ready && m->data.data32[0] == m_ready->source && m->data.data32[2] == m_ready->time) {
            m_delivering = std::move(m_ready->read);
            m_ready.reset();
            // Fires from the event loop, after the handling of this event has returned. Widgets
            // therefore have to call urls() and text() inside their drop handler; later calls fall
            // back to the mime data.
            QTimer::singleShot(0, qApp, [this] { m_delivering.reset(); });
            return false;
        }
        const int parts = (m_offersUrls ? clipboardreader::Urls : 0) | (m_offersText ? clipboardreader::Text : 0);
        if (!parts)
            return false; // nothing we read: Qt's own delivery asks the source nothing either
        // A newer drop gives up the read still running; that coroutine then finds another object
        // in m_held and leaves it alone.
        if (m_held)
            m_held->cancel->cancel();
        m_held = std::make_shared<Held>();
        // Copied by value, because the event belongs to the caller and the read outlives this
        // call.
        m_held->message = *m;
        m_held->cancel = std::make_shared<clipboardreader::Cancel>();
        detachedLogged(readAndDeliver(this, m_held, parts), "drop");
        return true;
    }

    std::optional<Read> m_delivering;

private:
    struct Held {
        xcb_client_message_event_t message{};
        std::shared_ptr<clipboardreader::Cancel> cancel;
    };
    struct Ready {
        xcb_window_t source = XCB_NONE;
        xcb_timestamp_t time = 0;
        Read read;
    };

    // `held` is taken by value so that the coroutine's frame shares ownership: the message and the
    // cancel object stay alive across the co_await even when m_held is replaced meanwhile.
    static QCoro::Task<void> readAndDeliver(Filter *self, std::shared_ptr<Held> held, int parts)
    {
        const xcb_client_message_event_t m = held->message;
        auto reading = clipboardreader::read(parts, clipboardreader::Source::Drag, held->cancel, m.data.data32[2]);
        const clipboardreader::Content content = co_await std::move(reading);
        if (self->m_held == held)
            self->m_held.reset();
        if (content.answered && (!content.urls.isEmpty() || !content.text.isEmpty())) {
            // Has to be set before the message is sent again: the source window and the timestamp
            // are what the filter matches, and without them the drop would be held and read a
            // second time.
            self->m_ready = Ready{m.data.data32[0], m.data.data32[2], Read{content.urls, content.text}};
            self->send(m.window, m); // again, to ourselves: now Qt delivers it
            co_return;
        }
        // Only silence is reported to the user; a cancelled read or an empty answer ends the drag
        // without a toast.
        if (!content.answered && !content.cancelled) {
            if (QWidget *target = QWidget::find(WId(m.window)))
                TopToast::show(target, noAnswerText());
        }
        // The drag ends here: the source hears the drop was refused, the window that it left.
        xcb_client_message_event_t finished = m;
        // This message travels the other way, so the window ids swap: it goes to the source and
        // names our window in data32[0]. The zeros after it mean not accepted, and no action.
        finished.window = m.data.data32[0];
        finished.type = self->m_finished;
        finished.data.data32[0] = m.window;
        finished.data.data32[1] = 0;
        finished.data.data32[2] = XCB_NONE;
        self->send(finished.window, finished);
        // Qt saw the drag enter but not the held drop, so it still takes the drag to be over the
        // window until this arrives.
        xcb_client_message_event_t leave = m;
        leave.type = self->m_leave;
        leave.data.data32[1] = leave.data.data32[2] = 0;
        self->send(m.window, leave);
    }

    // What a drag announces: up to three types in its XdndEnter, or all of them in its list.
    void onEnter(const xcb_client_message_event_t &m)
    {
        QList<xcb_atom_t> types;
        if (m.data.data32[1] & 1) {
            const xcb_window_t source = m.data.data32[0];
            // The X server keeps the property, so this waits for the server and not for the source
            // program. At most 256 atoms are fetched; a null reply leaves the list empty, and the
            // drop then goes straight to Qt.
            xcb_get_property_reply_t *reply = xcb_get_property_reply(
                m_conn, xcb_get_property(m_conn, 0, source, m_typeList, XCB_ATOM_ATOM, 0, 256), nullptr);
            if (reply) {
                const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
                // The length is in bytes and an atom takes four: 12 bytes are 3 types.
                for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                    types.append(atoms[i]);
                std::free(reply);
            }
        } else {
            for (int i = 2; i < 5; ++i)
                if (m.data.data32[i])
                    types.append(m.data.data32[i]);
        }
        m_offersUrls = types.contains(m_uriList);
        m_offersText = std::any_of(m_textTypes.cbegin(), m_textTypes.cend(), [&](xcb_atom_t a) { return types.contains(a); });
    }

    void send(xcb_window_t to, const xcb_client_message_event_t &m)
    {
        // xcb_send_event() takes an event as exactly 32 bytes.
        std::array<char, 32> bytes{};
        std::memcpy(bytes.data(), &m, sizeof m);
        xcb_send_event(m_conn, 0, to, XCB_EVENT_MASK_NO_EVENT, bytes.data());
        xcb_flush(m_conn);
    }

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

    xcb_connection_t *m_conn;
    xcb_atom_t m_enter = XCB_NONE, m_drop = XCB_NONE, m_leave = XCB_NONE, m_finished = XCB_NONE;
    xcb_atom_t m_typeList = XCB_NONE, m_uriList = XCB_NONE;
    QList<xcb_atom_t> m_textTypes;
    bool m_offersUrls = false;
    bool m_offersText = false;
    std::shared_ptr<Held> m_held;
    std::optional<Ready> m_ready;
};

Filter *g_filter = nullptr;

} // namespace

void install()
{
    if (g_filter || !qApp)
        return;
    const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return; // other platforms deliver drops from within the process
    g_filter = new Filter(x11->connection()); // lives as long as the application
    qApp->installNativeEventFilter(g_filter);
}

namespace {

// Qt's data of another program (a drop's, the clipboard's) is its internal kind, read from the
// other program when asked; this program's own drags carry a plain QMimeData.
void declareOutsideRead(const QMimeData *mime, const char *what)
{
    if (mime->inherits("QInternalMimeData"))
        blocking::declare(blocking::Kind::OutsideData, what);
}

} // namespace

QList<QUrl> urls(const QMimeData *mime)
{
    // During a delivery the argument is ignored, even when null, and what was read ahead is
    // returned.
    if (g_filter && g_filter->m_delivering)
        return g_filter->m_delivering->urls;
    if (!mime || !mime->hasUrls())
        return {};
    declareOutsideRead(mime, "a drop's addresses");
    return mime->urls();
}

QString text(const QMimeData *mime)
{
    if (g_filter && g_filter->m_delivering)
        return g_filter->m_delivering->text;
    if (!mime || !mime->hasText())
        return {};
    declareOutsideRead(mime, "a drop's text");
    return mime->text();
}

} // namespace outsidedrop
