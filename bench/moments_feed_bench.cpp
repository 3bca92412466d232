// The moments feed over 1 000 moments from the local test server, a quarter of them with
// nine pictures: the worst and mean frame while scrolling through all of it (paging in as it
// goes), and resident memory after that against resident memory after the first page, in
// one run. Prints; asserts nothing.
#include "bench_support.h"
#include "core/media/image_decoder.h"
#include "features/moments/moments_page.h"
#include "moments_routes.h"
#include "proc_status.h"
#include "widgets/app_navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kMoments = 1000;
constexpr int kPictureNames = 90; // the server draws and keeps each one

Json feedFixture()
{
    Json list = Json::array();
    const qint64 authors[] = {42, 99, 7};
    for (int i = 0; i < kMoments; ++i) {
        Json images = Json::array();
        if (i % 4 == 0)
            for (int k = 0; k < 9; ++k)
                images.push_back(benchutil::key("/uploads/moments/b", (i / 4 * 9 + k) % kPictureNames) + ".png");
        QString content = QStringLiteral("第 %1 条动态：今天去了公园，天气很好，和朋友们一起散步、拍照、喝咖啡。").arg(i);
        if (i % 3 == 0)
            content += content;
        Json comments = Json::array();
        for (int c = 0; c < i % 5; ++c)
            comments.push_back(Json{{"userId", authors[c % 3]}, {"text", "不错不错，下次一起去！"}});
        Json likes = Json::array();
        for (int l = 0; l < i % 4; ++l)
            likes.push_back(authors[l % 3]);
        list.push_back(Json{{"id", 100000 + i},
                            {"userId", authors[i % 3]},
                            {"content", json::toStd(content)},
                            {"images", images},
                            {"video", ""},
                            {"agoMinutes", i * 7},
                            {"likes", likes},
                            {"comments", comments}});
    }
    return Json{{"moments", list}};
}

void settle(MomentsController *c, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while ((c->isLoading() || c->isInitialLoading()) && t.elapsed() < ms)
        benchutil::spin(5);
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    benchutil::isolateHome(home);

    benchutil::ServerThread server;
    if (!server.start(loadFixture(QStringLiteral(JIXUN_FIXTURE_DIR "/minimal.json")))) {
        std::printf("the test server did not start\n");
        return 1;
    }
    const Json fixture = feedFixture();
    server.run([&server, &fixture] { moments::seed(*server.server(), fixture); }, true);
    if (!benchutil::signIn(7, QStringLiteral("token-alice-7"), Json{{"userId", 7}, {"username", "alice"}, {"nickname", "爱丽丝"}}))
        return 1;

    AppNavigator nav;
    nav.resize(390, 844);
    auto *page = new MomentsPage;
    nav.push(page);
    nav.show();
    MomentsController *c = page->controller();
    MomentsListView *list = page->list();
    settle(c);
    // The first page's pictures arrive and decode.
    benchutil::spin(1500);
    list->viewport()->repaint();
    const double firstMb = benchutil::residentMb();
    const int firstCount = int(c->moments().size());

    // Scroll through everything half a screen at a time; the next pages come in as the last
    // cards show, and the event loop runs a little between frames as a user's would.
    qint64 worst = 0, total = 0;
    int frames = 0;
    const int step = list->viewport()->height() / 2;
    QElapsedTimer frame, all;
    all.start();
    double off = 0;
    while (all.elapsed() < 600000) {
        if (off > list->maxExtent()) {
            settle(c);
            if (off > list->maxExtent() && !c->hasMore())
                break;
            continue;
        }
        frame.start();
        list->jumpToOffset(off);
        list->viewport()->repaint();
        const qint64 ns = frame.nsecsElapsed();
        worst = std::max(worst, ns);
        total += ns;
        ++frames;
        off += step;
        benchutil::spin(3);
    }
    benchutil::spin(1500);
    list->viewport()->repaint();
    const double afterMb = benchutil::residentMb();

    std::printf("moments feed: %d moments (%d in the first page), a quarter with nine pictures\n", int(c->moments().size()),
                firstCount);
    std::printf("  scrolled %d frames in %.1f s: worst %.2f ms (goal <= 16), mean %.2f ms\n", frames, all.elapsed() / 1000.0,
                worst / 1e6, frames ? total / 1e6 / frames : 0.0);
    std::printf("  resident memory: %.1f MiB after the first page, %.1f MiB after all = %.2fx (goal <= 2x)\n", firstMb, afterMb,
                firstMb > 0 ? afterMb / firstMb : 0.0);
    return 0;
}
