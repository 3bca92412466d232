#include "x_peers.h"

#include <QApplication>
#include <QScopeGuard>
#include <QWidget>
#include <array>
#include <cstdlib>
#include <cstring>
#include <poll.h>

namespace testsupport {

namespace {
using Clock = std::chrono::steady_clock;

xcb_atom_t internAtom(xcb_connection_t *conn, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// The 32-bit values of `window`'s property (empty when unset).
QList<uint32_t> property32(xcb_connection_t *conn, xcb_window_t window, xcb_atom_t property)
{
    QList<uint32_t> values;
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(conn, xcb_get_property(conn, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        values = QList<uint32_t>(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

} // namespace

XPeer::XPeer(const QByteArray &display, Answer answer, QByteArray data)
    : m_conn(xcb_connect(display.constData(), nullptr)), m_answer(answer), m_data(std::move(data))
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
    m_window = xcb_generate_id(m_conn);
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(m_conn);
    m_thread = std::thread([this] { run(); });
}

XPeer::~XPeer()
{
    m_stop = true;
    m_thread.join();
    xcb_disconnect(m_conn);
}

xcb_atom_t XPeer::atom(const char *name) { return internAtom(m_conn, name); }

void XPeer::ownClipboard()
{
    xcb_set_selection_owner(m_conn, m_window, atom("CLIPBOARD"), XCB_CURRENT_TIME);
    xcb_set_selection_owner(m_conn, m_window, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
    xcb_flush(m_conn);
}

void XPeer::message(xcb_window_t target, xcb_atom_t type, std::initializer_list<uint32_t> data)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = target;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(m_conn, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(m_conn);
}

void XPeer::dragEnter(xcb_window_t target, const QByteArray &type)
{
    xcb_set_selection_owner(m_conn, m_window, atom("XdndSelection"), XCB_CURRENT_TIME);
    m_dragType = atom(type.constData());
    message(target, atom("XdndEnter"), {m_window, 5u << 24, m_dragType, 0, 0});
}

void XPeer::dragMove(xcb_window_t target, QPoint at)
{
    message(target, atom("XdndPosition"),
            {m_window, 0, uint32_t(at.x()) << 16 | uint32_t(at.y()), XCB_CURRENT_TIME, atom("XdndActionCopy")});
}

void XPeer::dragLeave(xcb_window_t target) { message(target, atom("XdndLeave"), {m_window, 0, 0, 0, 0}); }

void XPeer::drop(xcb_window_t target) { message(target, atom("XdndDrop"), {m_window, 0, XCB_CURRENT_TIME, 0, 0}); }

void XPeer::notify(const xcb_selection_request_event_t &request, xcb_atom_t property)
{
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = request.time;
    n.requestor = request.requestor;
    n.selection = request.selection;
    n.target = request.target;
    n.property = property;
    xcb_send_event(m_conn, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&n));
    xcb_flush(m_conn);
}

void XPeer::onRequest(const xcb_selection_request_event_t &request)
{
    if (m_answer == Answer::Never)
        return;
    const xcb_atom_t property = request.property ? request.property : request.target;
    if (request.target == atom("TARGETS")) {
        const std::array<xcb_atom_t, 2> targets{atom("TARGETS"), atom("UTF8_STRING")};
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, 2,
                            targets.data());
        notify(request, property);
        return;
    }
    ++m_asked;
    const xcb_atom_t type = m_dragType && request.target == m_dragType ? m_dragType : atom("UTF8_STRING");
    if (m_answer == Answer::Data || m_answer == Answer::WrongType) {
        if (m_answer == Answer::WrongType) {
            QByteArray words = m_data;
            words.append(4 - words.size() % 4, '\0');
            xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32,
                                uint32_t(words.size() / 4), words.constData());
        } else {
            xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                                uint32_t(m_data.size()), m_data.constData());
        }
        notify(request, property);
        return;
    }
    // In pieces: the requestor deletes the property for each next one.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_conn, request.requestor, XCB_CW_EVENT_MASK, &events);
    const uint32_t size = uint32_t(m_data.size());
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, request.requestor, property, atom("INCR"), 32, 1, &size);
    notify(request, property);
    if (m_answer == Answer::StalledIncr)
        return;
    const std::lock_guard guard(m_lock);
    m_transfers.append(Transfer{request.requestor, property, type, 0, true, Clock::now()});
}

void XPeer::onPropertyDeleted(const xcb_property_notify_event_t &event)
{
    const int gap = m_answer == Answer::Trickle ? 250 : 300;
    const std::lock_guard guard(m_lock);
    for (Transfer &t : m_transfers)
        if (t.requestor == event.window && t.property == event.atom && t.waitingForDelete) {
            t.waitingForDelete = false;
            t.due = Clock::now() + std::chrono::milliseconds(t.sent == 0 ? 0 : gap);
        }
}

void XPeer::sendPieces()
{
    const std::lock_guard guard(m_lock);
    for (qsizetype i = m_transfers.size() - 1; i >= 0; --i) {
        Transfer &t = m_transfers[i];
        if (t.waitingForDelete || Clock::now() < t.due)
            continue;
        const int piece = m_answer == Answer::Trickle ? 1 : int(m_data.size() / 3 + 1);
        const QByteArray chunk = m_data.mid(t.sent, piece);
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8, uint32_t(chunk.size()),
                            chunk.constData());
        xcb_flush(m_conn);
        t.sent += int(chunk.size());
        t.waitingForDelete = true;
        if (chunk.isEmpty())
            m_transfers.removeAt(i); // the empty piece ends it
    }
}

void XPeer::run()
{
    const xcb_atom_t status = atom("XdndStatus");
    const xcb_atom_t finished = atom("XdndFinished");
    pollfd fd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
    while (!m_stop) {
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_conn)) {
            switch (e->response_type & 0x7f) {
            case XCB_SELECTION_REQUEST:
                onRequest(*reinterpret_cast<xcb_selection_request_event_t *>(e));
                break;
            case XCB_PROPERTY_NOTIFY: {
                const auto *p = reinterpret_cast<xcb_property_notify_event_t *>(e);
                if (p->state == XCB_PROPERTY_DELETE)
                    onPropertyDeleted(*p);
                break;
            }
            case XCB_CLIENT_MESSAGE: {
                const auto *m = reinterpret_cast<xcb_client_message_event_t *>(e);
                if (m->type == status)
                    m_accepted = m->data.data32[1] & 1;
                if (m->type == finished) {
                    m_dropTaken = m->data.data32[1] & 1;
                    m_finished = true;
                }
                break;
            }
            default:
                break;
            }
            std::free(e);
        }
        sendPieces();
        ::poll(&fd, 1, 20);
    }
}

bool closeAsWindowManager(const QByteArray &display, qint64 pid)
{
    xcb_connection_t *conn = xcb_connect(display.constData(), nullptr);
    const auto disconnect = qScopeGuard([conn] { xcb_disconnect(conn); });
    if (xcb_connection_has_error(conn))
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const xcb_atom_t pidAtom = internAtom(conn, "_NET_WM_PID"), protocols = internAtom(conn, "WM_PROTOCOLS"),
                     deleteWindow = internAtom(conn, "WM_DELETE_WINDOW");
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, screen->root), nullptr);
    if (!tree)
        return false;
    const QList<xcb_window_t> children(xcb_query_tree_children(tree), xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
    std::free(tree);
    xcb_window_t target = XCB_NONE;
    int largest = 0;
    for (const xcb_window_t w : children) {
        if (property32(conn, w, pidAtom) != QList<uint32_t>{uint32_t(pid)} || !property32(conn, w, protocols).contains(deleteWindow))
            continue;
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr);
        const int area = geometry ? geometry->width * geometry->height : 0;
        std::free(geometry);
        if (shown && area > largest) {
            largest = area;
            target = w;
        }
    }
    if (target == XCB_NONE)
        return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = target;
    event.type = protocols;
    event.data.data32[0] = deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Checked: the round trip has the server take the message before this connection goes.
    xcb_generic_error_t *error =
        xcb_request_check(conn, xcb_send_event_checked(conn, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event)));
    std::free(error);
    return !error;
}

bool toastShown(const QString &text)
{
    for (QWidget *t : QApplication::allWidgets())
        if (t->objectName() == QLatin1String("TopToast") && t->accessibleName() == text)
            return true;
    return false;
}

} // namespace testsupport
