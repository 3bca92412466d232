#pragma once
// Qt Multimedia and GStreamer bring some 45 shared libraries (PulseAudio, codecs, GLib's
// I/O) and cost a start about 8 ms and 4 MB before the window can show. Everything that
// needs them lives in libjixun_media.so, opened the first time a sound, a microphone, a
// camera or a call is used; its files hand their factories to the registry below when it
// loads. An interface reached this way names its entry and the entry's type:
//
//     class RtcEngine ... {
//         static constexpr const char *kModuleKey = "RtcEngine";
//         using ModuleFactory = std::unique_ptr<RtcEngine> (*)();
//     };
//     // in the module (a file listed in src/CMakeLists.txt):
//     static const mediamodule::Provider<RtcEngine> provider([] { ... });
//     // anywhere in the program:
//     if (auto create = mediamodule::get<RtcEngine>()) engine = create();
//
// The module calls back into the program (it is linked without the core), so the program
// exports its symbols and holds the whole core.
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

class QObject;

namespace mediamodule {

using AnyFunction = void (*)();

// Registers `function` under `key` (the module's files, as it loads). The first one stays.
void provide(const char *key, AnyFunction function);
// The function registered under `key`; opens the module on the first call that does not
// find it registered. Null when the module cannot be opened or registers no such key.
AnyFunction find(const char *key);

// The function registered under `key`, without opening the module (a program that holds
// the module's files itself, as the engine's tests do, needs no opening).
AnyFunction provided(const char *key);

// The window's thread never waits for the module's libraries to load (tens of
// milliseconds): it opens it through one gate, on a worker, and every user there waits for
// that opening without blocking before `get` (a worker thread may `get` at once).
// Whether opening was tried and is over, as the window's thread has heard.
bool ready();
// Starts opening it on a worker unless that was asked already (a call as its ring starts).
void openInBackground();
// `done` on `context`'s thread once opening was tried (at once when it was), in the order
// asked; never once `context` is gone.
void whenOpened(QObject *context, std::function<void()> done);
// Resumes once opening was tried (at once when it was), in the order asked.
QCoro::Task<void> opened();

// The module's file for a program that does not keep it beside itself (a test or a
// benchmark of the build tree; a file that does not exist: the module is missing). Before
// the first `find`; the program itself looks only relative to its own folder.
void setModuleFile(const QString &file);

// Whether the module was opened (tests: start-up leaves it alone).
bool isLoaded();
// Why it could not be opened ("" when it could, or was not tried).
QString error();

template<class Interface>
typename Interface::ModuleFactory get()
{
    return reinterpret_cast<typename Interface::ModuleFactory>(find(Interface::kModuleKey));
}

template<class Interface>
struct Provider {
    explicit Provider(typename Interface::ModuleFactory factory)
    {
        provide(Interface::kModuleKey, reinterpret_cast<AnyFunction>(factory));
    }
};

} // namespace mediamodule
