#pragma once
// A private X server for the tests that need a real one (the clipboard between two
// programs, the accessibility bridge): Xvfb on the first free display, gone with this
// object. Made before the application object when the test itself runs on it.
#include <QString>
#include <sys/types.h>

namespace testsupport {

class XvfbDisplay
{
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // ":N", or empty when no X server could be started (see skipNote()).
    QString display() const { return m_display; }
    // Why a test that needs it is skipped.
    static QString skipNote();

private:
    pid_t m_pid = -1;
    QString m_display;
};

} // namespace testsupport
