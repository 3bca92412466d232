#pragma once
class QNetworkAccessManager;

namespace networkend {

// Ends a network manager before the application object goes: each reply still under way
// is aborted first, so the coroutine awaiting it hears a cancel and finishes (deleted with
// its manager, a reply never says "finished" and its awaiter would wait for good).
void endManager(QNetworkAccessManager *manager);

// True once a manager is being ended: the program is going, its event loop will not run
// again, so awaiters of a reply resume at once.
bool ending();

} // namespace networkend
