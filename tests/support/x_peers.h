#pragma once
// Other X programs for the tests, each on a connection and a thread of its own: one that
// holds the clipboard and answers as told (at once, in slow pieces, never, with the wrong
// type), and one that drags files or text over a window (XDND) and answers for its data as
// told. Made for a display the test started (xvfb_display.h).
#include "test_support.h"
#include "xvfb_display.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRgb>
#include <QString>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <xcb/xcb.h>

namespace testsupport {

class XPeer
{
public:
    enum class Answer {
        Data,        // the data at once
        SlowPieces,  // in three pieces (INCR), 300 ms apart: whole well within the reader's limit
        Trickle,     // in pieces of one byte, 250 ms apart (each well within the reader's limit for
                     // one answer, however busy the machine): whole after most of a minute
        StalledIncr, // says it comes in pieces, then sends none
        WrongType,   // the data as INTEGER, NULs included
        Never,       // says nothing
    };
    XPeer(const QByteArray &display, Answer answer, QByteArray data);
    ~XPeer();
    XPeer(const XPeer &) = delete;
    XPeer &operator=(const XPeer &) = delete;

    // Takes the clipboard and X11's selection, offering text (UTF8_STRING).
    void ownClipboard();

    // Drags `type` ("text/uri-list" with the data as its list, or "UTF8_STRING") over
    // `target`, to `at` (root coordinates); moves; drops.
    void dragEnter(xcb_window_t target, const QByteArray &type);
    void dragMove(xcb_window_t target, QPoint at);
    void drop(xcb_window_t target);
    void dragLeave(xcb_window_t target);
    // What the target said of the last move (XdndStatus), and whether it ended the drop
    // (XdndFinished) and took it.
    bool accepted() const { return m_accepted; }
    bool finished() const { return m_finished; }
    bool dropTaken() const { return m_dropTaken; }
    // Requests for the data it got.
    int asked() const { return m_asked; }

private:
    struct Transfer {
        xcb_window_t requestor = XCB_NONE;
        xcb_atom_t property = XCB_NONE;
        xcb_atom_t type = XCB_NONE;
        int sent = 0;
        bool waitingForDelete = false;
        std::chrono::steady_clock::time_point due;
    };
    void run();
    void onRequest(const xcb_selection_request_event_t &request);
    void onPropertyDeleted(const xcb_property_notify_event_t &event);
    void sendPieces();
    void notify(const xcb_selection_request_event_t &request, xcb_atom_t property);
    void message(xcb_window_t target, xcb_atom_t type, std::initializer_list<uint32_t> data);
    xcb_atom_t atom(const char *name);

    xcb_connection_t *m_conn;
    xcb_window_t m_window = XCB_NONE;
    Answer m_answer;
    QByteArray m_data;
    xcb_atom_t m_dragType = XCB_NONE;
    std::mutex m_lock; // the transfers, between the test's thread and the peer's
    QList<Transfer> m_transfers;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_accepted{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_dropTaken{false};
    std::atomic<int> m_asked{0};
    std::thread m_thread;
};

// What a window manager does when the user closes a window: the largest window of process
// `pid` shown on `display` (found by _NET_WM_PID) that takes WM_DELETE_WINDOW is sent that
// WM_PROTOCOLS message. False when the process shows no such window (yet).
bool closeAsWindowManager(const QByteArray &display, qint64 pid);

// A click on what that window shows in `colour` (the middle of every pixel of it: one
// button drawn in that colour), as the pointer gives it. False while nothing of that
// colour shows.
bool clickOnColour(const QByteArray &display, qint64 pid, QRgb colour);

// A toast saying `text` is on screen.
bool toastShown(const QString &text);

// Runs the test class on a private X server (the application object picks its platform when
// it is made, so the server comes first); the class is given its display, empty without one.
template<class TestClass>
int runOnXvfb(int argc, char **argv, const char *name, const char *sourceFile)
{
    XvfbDisplay x;
    if (!x.display().isEmpty()) {
        qputenv("DISPLAY", x.display().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    return runTestMain<TestClass>(argc, argv, name, sourceFile, x.display());
}

} // namespace testsupport
