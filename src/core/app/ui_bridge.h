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

    static UiBridge &instance();
    // Registers (or with nullptr removes) the implementation; not owned.
    static void set(UiBridge *bridge);
};
