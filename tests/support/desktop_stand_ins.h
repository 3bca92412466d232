#pragma once
// Every test program, before its main() runs, is given stand-ins for the programs of the
// user's desktop (support/stand_ins/desktop_stand_ins.cpp), and so is every program it starts:
// - the opener: "xdg-open" first on the PATH is a script that records what it is given and
//   opens nothing (so a link never reaches the user's browser, nor a file their viewer);
// - the session bus and the sound server: addresses where nothing answers (a test that
//   needs one starts its own: private_bus.h, pulse_server.h);
// - no X display, Wayland display or browser named (a test that needs a display starts
//   its own: xvfb_display.h).
// The suite's result therefore does not depend on what the machine has installed.
#include <QStringList>

namespace testsupport {

// What this process (and the programs it started) handed to the opener, one target per call
// in the order they were started, once every opener this process started has ended.
QStringList opened();
void clearOpened();
// How the stand-in opener ends from now on: 0, it opened the target; else as xdg-open fails
// (3: no application for the type, 4: the application failed).
void setOpenerStatus(int status);

} // namespace testsupport
