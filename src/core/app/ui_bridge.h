#pragma once
#include <QString>

// What the core needs of the user interface. The UI layer registers its implementation
// at start-up; until then (and in core-only tests) every call is a quiet no-op.
// Later features add entries here with a default body, so fakes stay small.
class UiBridge
{
public:
    virtual ~UiBridge() = default;

    // The global toast ("TopToast") over whatever page is shown.
    virtual void showToast(const QString &text) { (void)text; }
    // Removes every page and shows the sign-in page as the only one.
    virtual void showSignInPage() {}
    // Shows, restores and focuses the main window (tray click, toast click).
    virtual void showMainWindow() {}
    // Closes the main window, which ends the program (the tray's quit).
    virtual void closeMainWindow() {}
    // Pops the page stack back to its first page (the open chat has gone away).
    virtual void popToFirst() {}

    // Voice calls (the call store reaches the call pages and the floating bubble here).
    // Opens the incoming-call page unless it already shows.
    virtual void showIncomingCallPage() {}
    // Opens the voice call page: in place of an incoming-call page on top, else pushed.
    virtual void showVoiceCallPage() {}
    // Removes the floating call bubble, if one shows.
    virtual void hideCallBubble() {}

    static UiBridge &instance();
    // Registers (or with nullptr removes) the implementation; not owned.
    static void set(UiBridge *bridge);
};
