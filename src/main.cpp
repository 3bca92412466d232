#include "app/qt_translations.h"
#include "app/startup.h"
#include "widgets/app_fonts.h"
#include "core/app/app_profile.h"
#include "core/app/quit_signals.h"
#include "core/auth/keychain_thread.h"
#include "platform/allocator.h"
#include "platform/session_bus_probe.h"
#include "utils/program_end.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDebug>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

QCoro::Task<void> start(Startup *startup, QStringList args)
{
    const auto result = co_await startup->run(args, StartupHooks::defaults());
    if (result == Startup::Result::SecondInstance)
        QCoreApplication::exit(0);
    else if (result == Startup::Result::Stopped)
        QCoreApplication::exit(1);
}

int run(int &argc, char *argv[])
{
    // Before the application object: its accessibility bridge would wait on a stopped bus.
    const bool withoutBus = sessionbus::setAsideIfSilent();
    QApplication app(argc, argv);
    if (withoutBus)
        qWarning().noquote() << sessionbus::setAsideNote();
    QCoreApplication::setOrganizationName(QStringLiteral("zendal"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zendal.com"));
    QCoreApplication::setApplicationName(QStringLiteral("jixun"));
    QCoreApplication::setApplicationVersion(QStringLiteral(JIXUN_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("霁讯"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/app_icon.svg")));
    QApplication::setQuitOnLastWindowClosed(true);
    // The session's SIGTERM quits as the user does, so what waits for the disk is kept.
    quitsignals::install();
    installChineseLocale(&app);
    appfonts::install();
    // "--mobile": the phone-sized interface, with its own preferences, data and keychain entry.
    if (app.arguments().contains(QStringLiteral("--mobile")))
        AppProfile::select(AppProfile::Ui::Mobile);

    int code = 0;
    {
        Startup startup;
        QTimer::singleShot(0, &app, [&startup, args = app.arguments()] { start(&startup, args); });
        code = app.exec();
    }
    // With the window gone, what still waited on its pages and dialogs, the network, the
    // keychain or the next turn is answered and ends while Qt is here; our threads stop
    // before the application object goes (a picture still decoding would meet a Qt torn
    // down under it), and one that outlives the bound ends the process here.
    programend::finish(code);
    // A keychain job in a call to a bus that stopped answering is not waited for.
    keychainthread::stop(200);
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    platform::returnLargeBlocksOnFree();
    platform::mergeSmallBlocksAsFreed();
    const int code = run(argc, argv);
    if (keychainthread::leftRunning()) {
        // That job's thread may still be in D-Bus code: the static destructors must not free
        // what it uses under it. The windows and the application object are gone; what the
        // database has committed is on disk.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
