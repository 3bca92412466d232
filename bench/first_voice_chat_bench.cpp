// The first chat with a voice clip opened in a new process (the phone's chat page): the
// worst turn of the UI thread from the push until the voice player is made, each run in a
// process of its own. Reference: the same chat with text only (no player made). Goal: the
// worst turn <= 50 ms. Prints; asserts nothing.
#include "bench_support.h"

#include "core/audio/audio_manager.h"
#include "core/db/message_dao.h"
#include "core/models/im_constants.h"
#include "core/models/message_model.h"
#include "features/chat/chat_room_page.h"
#include "platform/media_library.h"
#include "utils/json.h"
#include "widgets/app_navigator.h"
#include "widgets/placeholder_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <memory>
#include <optional>
#include <cstdio>
#include <vector>

namespace {

constexpr qint64 kMe = 7;
// A conversation per kind: the runs share one database.
qint64 peerOf(bool voice) { return voice ? 42 : 43; }
constexpr int kRuns = 3;

void seed(bool voice)
{
    const qint64 kPeer = peerOf(voice);
    const qint64 conv = PrivateConvId(kMe, kPeer);
    QCoro::waitFor(ChatStore::instance().ensureConvExists(conv, kPeer));
    for (int i = 0; i < 20; ++i) {
        const bool clip = voice && i % 4 == 0;
        const QString payload = clip ? json::dumpString(Json{{"content", "https://oss.example.cn/voice.m4a"}, {"duration", 3}})
                                     : MessageModel::textPayload(QStringLiteral("今天下午三点开会，记得带上资料 %1").arg(i));
        MessageDAO().insert(MessageModel(QStringLiteral("v%1_%2").arg(kPeer).arg(i), conv, i % 2 ? kMe : kPeer, i % 2 ? kPeer : kMe,
                                         clip ? QStringLiteral("voice") : QStringLiteral("text"), payload,
                                         1700000000000 + i * 1000, QStringLiteral("read")));
    }
}

int runChild(benchutil::TimedApp<QApplication> &app, bool voice)
{
    benchutil::ServerThread server;
    if (!benchutil::startAsAlice(server))
        return 1;
    seed(voice);
    AppNavigator nav;
    nav.resize(390, 844);
    nav.push(new PlaceholderPage(QStringLiteral("消息"), false));
    nav.show();
    benchutil::spin(500);
    app.restartTiming();
    auto *room = new mobile::ChatRoomPage(peerOf(voice), false);
    nav.push(room);
    QElapsedTimer wait;
    wait.start();
    while ((!room->isFirstScreenLoaded() || (voice && !AudioManager::instance().player())) && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double readyMs = double(wait.elapsed());
    benchutil::spin(300);
    app.timing = false;
    std::printf("%s chat: ready after %.0f ms, libmpv %s; longest turns:\n", voice ? "voice" : "text", readyMs,
                medialib::mpvLoaded() ? "loaded" : "not loaded");
    app.printLongest(3);
    std::printf("RESULT %s worst=%.1f ready=%.0f\n", voice ? "voice" : "text", app.longestMs(), readyMs);
    return 0;
}

// One child run of `mode`: its worst turn, or nothing when it printed none.
std::optional<double> child(const QString &mode)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {mode});
    if (!p.waitForFinished(10 * 60 * 1000))
        return std::nullopt;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    std::printf("%s", qPrintable(out));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^RESULT \\w+ worst=([0-9.]+)"),
                                                         QRegularExpression::MultilineOption)
                                          .match(out);
    return m.hasMatch() ? std::optional<double>(m.captured(1).toDouble()) : std::nullopt;
}

void row(const char *what, std::vector<double> worst, const char *goal)
{
    if (worst.empty()) {
        std::printf("%-44s  no figures\n", what);
        return;
    }
    std::sort(worst.begin(), worst.end());
    std::printf("%-44s  median %6.1f ms, worst %6.1f ms  (%s)\n", what, worst[worst.size() / 2], worst.back(), goal);
}

} // namespace

int main(int argc, char **argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // The parent's private home, shared by its children (one database); all offscreen.
    std::unique_ptr<QTemporaryDir> home;
    if (mode.isEmpty()) {
        home = std::make_unique<QTemporaryDir>();
        benchutil::isolateHome(*home);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchutil::TimedApp<QApplication> app(argc, argv);
    if (!mode.isEmpty())
        return runChild(app, mode == QLatin1String("voice"));
    std::vector<double> voice, text;
    for (int i = 0; i < kRuns; ++i) {
        if (const auto v = child(QStringLiteral("voice")))
            voice.push_back(*v);
        if (const auto t = child(QStringLiteral("text")))
            text.push_back(*t);
    }
    std::printf("\nworst UI-thread turn, first chat of a new process (%d runs each):\n", kRuns);
    row("with a voice clip (the player made)", voice, "<= 50 ms");
    row("text only (ref)", text, "reference");
    return 0;
}
