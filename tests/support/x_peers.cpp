/*
 * Plays the other X11 clients a program meets, over XCB: a peer that owns selections and offers
 * drags, and one-shot actions on another process's window. The peer has its own connection and
 * unmapped window, and a thread that answers selection requests and notes a drop target's replies,
 * while its public calls send from the caller's thread. Large answers go out in pieces: a request
 * opens a transfer, the requestor's property delete makes the next piece due, and the thread's
 * loop sends it. The one-shot functions open a connection, find the process's window, send events
 * to it and disconnect.
 */
#include "x_peers.h"

#include <QApplication>
#include <QRect>
#include <QScopeGuard>
#include <QWidget>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>

namespace testsupport {

namespace {
using Clock = std::chrono::steady_clock;

// Costs a round trip to the server at each call. The atom is created when the server does not know
// it yet, so XCB_ATOM_NONE comes back only when there was no reply.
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
    // Asks for at most 64 units of four bytes, so a longer list is cut at 64 values.
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(conn, xcb_get_property(conn, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    // A missing property has format 0, so it falls out here with those of 8 or 16 bits. The value
    // length is counted in bytes: 12 bytes make 3 values.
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
    // The window is never mapped: it gives the peer an identity as selection owner and drag
    // source, and an address for the replies.
    m_window = xcb_generate_id(m_conn);
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(m_conn);
    // Started last, because run() uses the connection at once.
    m_thread = std::thread([this] { run(); });
}

XPeer::~XPeer()
{
    // The loop looks at the flag once a pass and sleeps at most 20 ms in poll, so the join is
    // short. The connection goes after the join, since the thread uses it until then.
    m_stop = true;
    m_thread.join();
    xcb_disconnect(m_conn);
}

xcb_atom_t XPeer::atom(const char *name) { return internAtom(m_conn, name); }

void XPeer::ownClipboard()
{
    // Both selections get the same owner window, so a paste from either is answered alike by
    // onRequest().
    xcb_set_selection_owner(m_conn, m_window, atom("CLIPBOARD"), XCB_CURRENT_TIME);
    xcb_set_selection_owner(m_conn, m_window, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
    xcb_flush(m_conn);
}

void XPeer::message(xcb_window_t target, xcb_atom_t type, std::initializer_list<uint32_t> data)
{
    // Zeroed first, so words the caller leaves out are sent as 0. The event holds five 32-bit
    // words, and `data` must not be longer.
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
    // Owning XdndSelection brings the target's requests for the dragged data to this window, where
    // onRequest() answers them like clipboard requests.
    xcb_set_selection_owner(m_conn, m_window, atom("XdndSelection"), XCB_CURRENT_TIME);
    // Set before the enter message goes out: from then on the target may ask for this type.
    m_dragType = atom(type.constData());
    // The top byte of the second word is the Xdnd version, 5. Its lowest bit stays clear, which
    // says that the types are all in this message, here one and two empty places.
    message(target, atom("XdndEnter"), {m_window, 5u << 24, m_dragType, 0, 0});
}

void XPeer::dragMove(xcb_window_t target, QPoint at)
{
    // The position is in root window coordinates, x in the high half and y in the low: (100, 50)
    // becomes 100 * 65536 + 50 = 6553650.
    message(target, atom("XdndPosition"),
            {m_window, 0, uint32_t(at.x()) << 16 | uint32_t(at.y()), XCB_CURRENT_TIME, atom("XdndActionCopy")});
}

void XPeer::dragLeave(xcb_window_t target) { message(target, atom("XdndLeave"), {m_window, 0, 0, 0, 0}); }

void XPeer::drop(xcb_window_t target) { message(target, atom("XdndDrop"), {m_window, 0, XCB_CURRENT_TIME, 0, 0}); }

void XPeer::notify(const xcb_selection_request_event_t &request, xcb_atom_t property)
{
    // Time, selection and target are copied from the request, as the requestor uses them to tell
    // which of its requests is answered.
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
    // Not even a refusal is sent, so the requestor waits until its own time limit.
    if (m_answer == Answer::Never)
        return;
    // Old clients may name no property; the convention is then to use the target atom as the
    // property.
    const xcb_atom_t property = request.property ? request.property : request.target;
    // The list of formats is answered in full in the remaining modes, so that the requestor goes
    // on to ask for the data. It does not count in m_asked.
    if (request.target == atom("TARGETS")) {
        const std::array<xcb_atom_t, 2> targets{atom("TARGETS"), atom("UTF8_STRING")};
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, 2,
                            targets.data());
        notify(request, property);
        return;
    }
    ++m_asked;
    // Outside a drag of this very type, the data is labelled UTF8_STRING whatever target was asked
    // for.
    const xcb_atom_t type = m_dragType && request.target == m_dragType ? m_dragType : atom("UTF8_STRING");
    if (m_answer == Answer::Data || m_answer == Answer::WrongType) {
        if (m_answer == Answer::WrongType) {
            QByteArray words = m_data;
            // Format 32 needs whole words, so zeros fill up the last one: 5 bytes get 3 more and
            // make 2 words. A length already divisible by 4 gets a whole word of zeros: 8 bytes
            // become 12.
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
    // Selected before the transfer is announced, or the requestor's first delete could be missed
    // and the transfer would never start. Event masks are kept per client, so the requestor's own
    // selection on its window stays.
    xcb_change_window_attributes(m_conn, request.requestor, XCB_CW_EVENT_MASK, &events);
    const uint32_t size = uint32_t(m_data.size());
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, request.requestor, property, atom("INCR"), 32, 1, &size);
    notify(request, property);
    // The transfer is announced but not recorded, so the requestor's delete matches nothing and no
    // piece ever follows.
    if (m_answer == Answer::StalledIncr)
        return;
    const std::lock_guard guard(m_lock);
    // Appending after the notify loses no delete: deletes are handled on this same thread, once
    // this function has returned.
    m_transfers.append(Transfer{request.requestor, property, type, 0, true, Clock::now()});
}

void XPeer::onPropertyDeleted(const xcb_property_notify_event_t &event)
{
    // Milliseconds between a delete and the next piece. The first piece has no such delay, since
    // nothing has been sent yet.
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
    // Walked from the end, so that removing a finished transfer does not shift those still to be
    // visited.
    for (qsizetype i = m_transfers.size() - 1; i >= 0; --i) {
        Transfer &t = m_transfers[i];
        if (t.waitingForDelete || Clock::now() < t.due)
            continue;
        // Outside Trickle the data goes in at most three pieces: 10 bytes give a size of 4, hence
        // 4, 4 and 2, then the empty one. Trickle sends a byte at a time, so 10 bytes take over
        // two seconds.
        const int piece = m_answer == Answer::Trickle ? 1 : int(m_data.size() / 3 + 1);
        const QByteArray chunk = m_data.mid(t.sent, piece);
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8, uint32_t(chunk.size()),
                            chunk.constData());
        xcb_flush(m_conn);
        t.sent += int(chunk.size());
        // Holds the next piece back until the requestor has deleted this one; replacing the
        // property earlier would lose bytes it has not read.
        t.waitingForDelete = true;
        if (chunk.isEmpty())
            m_transfers.removeAt(i); // the empty piece ends it
    }
}

void XPeer::run()
{
    // Looked up once before the loop, as each lookup is a round trip.
    const xcb_atom_t status = atom("XdndStatus");
    const xcb_atom_t finished = atom("XdndFinished");
    pollfd fd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
    while (!m_stop) {
        // Drained to the end before sleeping: waiting for a reply, as atom() does, can already
        // have moved events from the socket into XCB's queue, where poll does not see them.
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_conn)) {
            // The top bit marks events sent by another client, as the Xdnd replies are; masked
            // off, they match the plain event codes.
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
                    // Bit 0 tells whether the target took the drop. It is stored before
                    // m_finished, which announces it.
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
        // Runs on each pass, with or without events, so a piece that has come due leaves after
        // about 20 ms at the latest while the loop is idle.
        sendPieces();
        ::poll(&fd, 1, 20);
    }
}

namespace {

// The largest window of process `pid` shown on the screen that takes WM_DELETE_WINDOW (the
// program's main window), or none.
xcb_window_t shownWindowOf(xcb_connection_t *conn, qint64 pid)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const xcb_atom_t pidAtom = internAtom(conn, "_NET_WM_PID"), protocols = internAtom(conn, "WM_PROTOCOLS"),
                     deleteWindow = internAtom(conn, "WM_DELETE_WINDOW");
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, screen->root), nullptr);
    if (!tree)
        return XCB_NONE;
    // Copied out because the list lies inside the reply, which is freed next.
    const QList<xcb_window_t> children(xcb_query_tree_children(tree), xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
    std::free(tree);
    xcb_window_t target = XCB_NONE;
    int largest = 0;
    for (const xcb_window_t w : children) {
        // The process must be the one value of _NET_WM_PID. Windows without the close protocol,
        // such as menus and helper windows, are passed over.
        if (property32(conn, w, pidAtom) != QList<uint32_t>{uint32_t(pid)} || !property32(conn, w, protocols).contains(deleteWindow))
            continue;
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr);
        const int area = geometry ? geometry->width * geometry->height : 0;
        std::free(geometry);
        // Of 300 x 200 and 800 x 600 the second wins, 480000 against 60000. With equal areas the
        // first in the tree stays.
        if (shown && area > largest) {
            largest = area;
            target = w;
        }
    }
    return target;
}

// Sent as the X server sends what a device did, and checked: the round trip has the server
// take it before the connection goes.
bool sendTo(xcb_connection_t *conn, xcb_window_t target, const void *event)
{
    // With an empty event mask the server delivers the event to the client that created the
    // window. XCB copies 32 bytes from `event`, the size of each X event struct passed here.
    xcb_generic_error_t *error =
        xcb_request_check(conn, xcb_send_event_checked(conn, 0, target, XCB_EVENT_MASK_NO_EVENT, static_cast<const char *>(event)));
    std::free(error);
    return !error;
}

// Runs `act` with the shown main window of process `pid`, on a connection of its own; false
// when there is no such window (yet).
bool onShownWindow(const QByteArray &display, qint64 pid, const std::function<bool(xcb_connection_t *, xcb_window_t)> &act)
{
    xcb_connection_t *conn = xcb_connect(display.constData(), nullptr);
    // xcb_connect returns an object even when it fails, and that one has to be disconnected too,
    // so the guard stands before the error check.
    const auto disconnect = qScopeGuard([conn] { xcb_disconnect(conn); });
    if (xcb_connection_has_error(conn))
        return false;
    const xcb_window_t target = shownWindowOf(conn, pid);
    return target != XCB_NONE && act(conn, target);
}

} // namespace

bool closeAsWindowManager(const QByteArray &display, qint64 pid)
{
    // True means that the server took the request, not that the window has closed: the program
    // decides on that itself.
    return onShownWindow(display, pid, [](xcb_connection_t *conn, xcb_window_t target) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = target;
        event.type = internAtom(conn, "WM_PROTOCOLS");
        event.data.data32[0] = internAtom(conn, "WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        return sendTo(conn, target, &event);
    });
}

bool clickOnColour(const QByteArray &display, qint64 pid, QRgb colour)
{
    return onShownWindow(display, pid, [colour](xcb_connection_t *conn, xcb_window_t target) {
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, target), nullptr);
        const int width = geometry ? geometry->width : 0, height = geometry ? geometry->height : 0;
        std::free(geometry);
        // The server refuses the image of a window that is not viewable or reaches beyond the
        // screen; there is then no image and the click returns false.
        xcb_get_image_reply_t *image = xcb_get_image_reply(
            conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, target, 0, 0, uint16_t(width), uint16_t(height), ~0u), nullptr);
        const auto freeImage = qScopeGuard([image] { std::free(image); });
        // The private server's screens are 24 bits deep, 32 bits a pixel.
        if (!image || xcb_get_image_data_length(image) < width * height * 4)
            return false;
        const auto *pixels = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image));
        QRect patch;
        int count = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if ((pixels[y * width + x] & 0xFFFFFF) == (colour & 0xFFFFFF)) {
                    // Grows to the rectangle around all matching pixels, so the colour should
                    // occur in one place of the window: two patches apart would put the click
                    // between them.
                    patch |= QRect(x, y, 1, 1);
                    ++count;
                }
        // A button, not a stray pixel of an edge.
        if (count < 200)
            return false;
        const QPoint at = patch.center();
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        // The event carries the point twice, relative to the window and to the root, and the
        // program may use either.
        xcb_translate_coordinates_reply_t *onRoot = xcb_translate_coordinates_reply(
            conn, xcb_translate_coordinates(conn, target, screen->root, int16_t(at.x()), int16_t(at.y())), nullptr);
        const QPoint root = onRoot ? QPoint(onRoot->dst_x, onRoot->dst_y) : at;
        std::free(onRoot);
        xcb_button_press_event_t press{};
        press.response_type = XCB_BUTTON_PRESS;
        press.detail = 1;
        press.time = XCB_CURRENT_TIME;
        press.root = screen->root;
        press.event = target;
        press.root_x = int16_t(root.x());
        press.root_y = int16_t(root.y());
        press.event_x = int16_t(at.x());
        press.event_y = int16_t(at.y());
        press.same_screen = 1;
        xcb_button_release_event_t release = press;
        release.response_type = XCB_BUTTON_RELEASE;
        // The state field tells what was held just before the event: nothing at the press, button
        // 1 at the release.
        release.state = XCB_BUTTON_MASK_1;
        return sendTo(conn, target, &press) && sendTo(conn, target, &release);
    });
}

bool toastShown(const QString &text)
{
    // Searches this process's own widgets, unlike the functions above, so it is for tests that run
    // the interface themselves. The text must match the accessible name in full.
    for (QWidget *t : QApplication::allWidgets())
        if (t->objectName() == QLatin1String("TopToast") && t->accessibleName() == text)
            return true;
    return false;
}

} // namespace testsupport
