#pragma once
// Whether the session bus answers, asked before the application object exists. Qt's
// accessibility bridge connects to the bus on the UI thread while the first window is made,
// and the tray, the notifications and the keychain wait on it there too: a bus that was
// stopped kept the window from ever showing. A run whose bus does not answer in time does
// without it (logged once), as on a desktop that has none.
#include <QString>

namespace sessionbus {

enum class State {
    Answers, // the bus daemon answered its greeting
    Absent,  // no bus is named, or none listens there: D-Bus users fail at once by themselves
    Silent,  // something listens and does not answer in time
};

// Greets the bus named by DBUS_SESSION_BUS_ADDRESS on a thread of its own, waiting
// `waitMs` for its answer at most.
State probe(int waitMs);

// Before the application object: when the bus is Silent, this run is pointed at no bus.
// True when it was.
bool setAsideIfSilent(int waitMs = 1000);

// What the log says once for a run without its bus.
QString setAsideNote();

} // namespace sessionbus
