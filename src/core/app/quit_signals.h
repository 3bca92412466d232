#pragma once
// A polite end asked for by the session (SIGTERM, SIGHUP) ends the event loop like a
// quit from the user does, so the work done at quit (aboutToQuit) still runs: the handler
// only writes a byte that the event loop reads.
#include <functional>

namespace quitsignals {

// Once, after the application object exists. `onSignal` runs on the thread that called,
// from its event loop (default: QCoreApplication::quit()).
void install(std::function<void()> onSignal = {});

} // namespace quitsignals
