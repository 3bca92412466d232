// The photo pickers: the Pictures-folder library, the avatar picker's paged grid and its
// fall-back to the system dialog, the album grid of the picture picker, and the preview.
#include "features/chat/avatar_picker_page.h"
#include "features/chat/picker/photo_album_grid.h"
#include "features/chat/picker/photo_grid_view.h"
#include "features/chat/picker/picker_thumbs.h"
#include "features/chat/picker/preview_page.h"
#include "features/moments/media_picker_page.h"
#include "mobile_fixture.h"
#include "test_clip.h"
#include "platform/photo_library.h"
#include "utils/lru_cache.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/viewer/image_pager.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

using namespace mobiletest;

namespace {

// Stands in for the system's file dialog: each call answers at once with what the test put in
// paths or path and counts itself, so a test sees both the answer's effect and how often the
// dialog was asked. An empty answer plays the user's cancel.
class PathsDialog : public OpenFileDialog
{
public:
    QStringList paths;
    QString path;
    int askedMany = 0;
    int askedOne = 0;
    QString title;
    QCoro::Task<QStringList> getOpenPaths(QWidget *, QString, QString) override
    {
        ++askedMany;
        const QStringList chosen = paths;
        co_return chosen;
    }
    QCoro::Task<QString> getOpenPath(QWidget *, QString t, QString) override
    {
        ++askedOne;
        title = t;
        const QString chosen = path;
        co_return chosen;
    }
};

// Still pictures without a duration, one for each id and in the same order.
QList<PhotoAsset> named(const QStringList &ids)
{
    QList<PhotoAsset> out;
    for (const QString &id : ids)
        out.append(PhotoAsset{id, false, 0});
    return out;
}

// Keeps the order and any duplicates, so one comparison of the result checks both the content and
// the sorting.
QStringList idsOf(const QList<PhotoAsset> &assets)
{
    QStringList out;
    for (const PhotoAsset &a : assets)
        out.append(a.id);
    return out;
}

// Moves the bar to the maximum of this moment. Once more rows load the maximum grows, so a further
// call scrolls on; with no new rows the value stays the same and the bar reports no change.
void scrollToEnd(PhotoGridView *grid)
{
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
}

// Taps the cell of `index`, on its selection badge or in its middle.
void tapCell(PhotoGridView *grid, int index, bool badge)
{
    // The rectangle is in the viewport's coordinates and the click goes to the viewport, so the
    // cell has to be scrolled into view first. The badge is hit 10 px in from the cell's top right
    // corner.
    const QRect r = grid->cellRect(index);
    const QPoint at = badge ? QPoint(r.right() - 10, r.top() + 10) : r.center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

class PhotoPickersTest : public MobileFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        DialogOverlay::setAnimationsEnabled(false);
        OpenFileDialog::setInstance(&m_dialog);
    }
    // Qt Test runs this before each test function, and avatarWithoutLibrary also calls it for each
    // of its cases. It gives an empty dialog, a new fake library and empty caches.
    void init()
    {
        m_dialog.paths.clear();
        m_dialog.path.clear();
        m_dialog.askedMany = m_dialog.askedOne = 0;
        m_library = std::make_unique<FakePhotoLibrary>();
        // The assignment above has destroyed the fake registered before, so the new one has to be
        // registered each time.
        PhotoLibrary::setInstance(m_library.get());
        MediaPickerPage::setAlbumFactory([] { return std::make_unique<PhotoAlbumGrid>(); });
        // The tests use the same ids again ("0", "1" and so on). A thumbnail kept from an earlier
        // test would be painted from memory, and the counts of what the library was asked for
        // would come out too low.
        clearCaches();
    }
    void cleanupTestCase()
    {
        finish();
        // The library and the dialog are members of this object, so both registrations are taken
        // back before they are destroyed.
        PhotoLibrary::setInstance(nullptr);
        OpenFileDialog::setInstance(nullptr);
    }

    void picturesFolder();
    void everyPictureFolderOfTheUser();
    void lruCap();
    void formatDuration();
    void avatarPagesAndPick();
    void avatarWithoutLibrary();
    void thumbnailsFromCache();
    void systemMultiPicker();
    void albumSelectionAndSend();
    void previewSelection();

private:
    void clearCaches();
    // Pushes a picture picker (chat room's) whose picks land in `got`; waits for its grid.
    PhotoAlbumGrid *openAlbum(QList<PickedMedia> *got, int *calls, int maxCount = 9);

    PathsDialog m_dialog;
    std::unique_ptr<FakePhotoLibrary> m_library;
    // The picker openAlbum pushed last. The tests read it while it is on the navigator and leave
    // it alone once a send has closed it.
    MediaPickerPage *m_picker = nullptr;
};

// These caches are reached through static functions and outlive the pages that fill them, which is
// why a new page or a new library does not empty them.
void PhotoPickersTest::clearCaches()
{
    PickerThumbs::albumCache().clear();
    PickerThumbs::avatarCache().clear();
    PreviewPage::bytesCache().clear();
}

// The avatar grid's library on a desktop: the pictures, download and desktop folders and
// the client's own save folders, merged newest first; the rest of the home is not read.
void PhotoPickersTest::everyPictureFolderOfTheUser()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QVERIFY(!pictures.isEmpty() && !downloads.isEmpty() && !desktop.isEmpty());
    const QStringList roots = PicturesFolderLibrary().roots();
    // A folder counts as covered when a root is the folder itself or one above it. The slash added
    // to both sides keeps a root ".../Pic" from matching ".../Pictures".
    for (const QString &folder : {pictures, downloads, desktop})
        QVERIFY2(std::any_of(roots.begin(), roots.end(), [&](const QString &r) { return (folder + u'/').startsWith(r + u'/'); }),
                 qPrintable(folder));
    const QDateTime now = QDateTime::currentDateTime();
    // One picture for each kind of root, in subfolders for two of them, and last a stray one
    // directly in the home folder.
    const QStringList files = {downloads + QStringLiteral("/澄话/saved.png"), desktop + QStringLiteral("/shot.png"),
                               pictures + QStringLiteral("/Velmora/card.png"), QDir::homePath() + QStringLiteral("/stray.png")};
    for (int i = 0; i < files.size(); ++i) {
        QVERIFY(QDir().mkpath(QFileInfo(files[i]).absolutePath()));
        QImage img(16, 16, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QVERIFY(img.save(files[i], "PNG"));
        QFile f(files[i]);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The times rise by a minute with the index, so files[2] is the newest of the three
        // expected. The stray file is newer still and would come first if the home folder were
        // read. The time is set after the save, since writing the picture changes it.
        QVERIFY(f.setFileTime(now.addSecs(i * 60), QFileDevice::FileModificationTime));
    }
    PicturesFolderLibrary library;
    QCOMPARE(QCoro::waitFor(library.requestAccess()), PhotoLibrary::Access::Full);
    const auto albums = QCoro::waitFor(library.albums(PhotoLibrary::Kind::Pictures));
    QVERIFY(albums && !albums->isEmpty());
    const QStringList seen = idsOf(QCoro::waitFor(library.assets(albums->first(), 0, 50)));
    // Newest first: files[2] at +120 s, files[1] at +60 s, files[0] at +0 s. The exact match also
    // needs the folders to hold no other pictures.
    QCOMPARE(seen, QStringList({QDir(files[2]).absolutePath(), QDir(files[1]).absolutePath(), QDir(files[0]).absolutePath()}));
    QVERIFY(QCoro::waitFor(library.file(PhotoAsset{files[1], false, 0})) == files[1]);
    // The stray file exists and is a picture, so the empty answer comes from where it lies and not
    // from a failed read.
    QVERIFY(QCoro::waitFor(library.file(PhotoAsset{files[3], false, 0})).isEmpty());
    for (const QString &f : files)
        QFile::remove(f);
}

// Newest first, pictures (and videos for the album) only, refused when missing or empty,
// and nothing outside the folder is handed out.
void PhotoPickersTest::picturesFolder()
{
    QTemporaryDir dir;
    // This folder is never created. Access is then denied and the list of albums has no value,
    // which is different from a list that is empty.
    PicturesFolderLibrary missing(dir.filePath(QStringLiteral("nope")));
    QCOMPARE(QCoro::waitFor(missing.requestAccess()), PhotoLibrary::Access::Denied);
    QVERIFY(!QCoro::waitFor(missing.albums(PhotoLibrary::Kind::Pictures)));

    // Creates the root and a subfolder in one step; the picture put in the subfolder later shows
    // that the library reads below its root.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Pictures/霁讯")));
    const QString root = dir.filePath(QStringLiteral("Pictures"));
    PicturesFolderLibrary library(root);
    // Opening for writing creates the file, and the temporary object closes it again. The folder
    // now exists and is not empty, yet holds no picture.
    QFile(root + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);
    QCOMPARE(QCoro::waitFor(library.requestAccess()), PhotoLibrary::Access::Denied); // nothing to show

    const QDateTime now = QDateTime::currentDateTime();
    // The capital letters in "mid.JPG" check that the ending is matched whatever its case. The
    // file is written as PNG like the others.
    const QStringList names = {QStringLiteral("old.png"), QStringLiteral("霁讯/mid.JPG"), QStringLiteral("new.png"),
                               QStringLiteral("clip.mp4")};
    for (int i = 0; i < names.size(); ++i) {
        const QString path = root + QLatin1Char('/') + names[i];
        if (names[i].endsWith(QLatin1String(".mp4"))) {
            QVERIFY2(testsupport::writeTestClip(path, 10), "the MPEG-4 encoder of libavcodec is missing");
        } else {
            QImage img(64, 32, QImage::Format_RGB32);
            img.fill(Qt::red);
            QVERIFY(img.save(path, "PNG"));
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // A minute more for each name: old +0 s, mid +60 s, new +120 s, clip +180 s. The clip is
        // therefore first when videos are listed, and new.png is first among the pictures.
        QVERIFY(f.setFileTime(now.addSecs(i * 60), QFileDevice::FileModificationTime));
    }
    // The same object answered Denied before the pictures were there, so the answer must come from
    // the folder's present content and not from the first call.
    QCOMPARE(QCoro::waitFor(library.requestAccess()), PhotoLibrary::Access::Full);

    const auto pictures = QCoro::waitFor(library.albums(PhotoLibrary::Kind::Pictures));
    QVERIFY(pictures && pictures->size() == 1);
    QStringList seen;
    // Three pictures in pages of two: new and mid, then old, then an empty page past the end.
    // Joined together they must show no gap and no duplicate.
    for (int page = 0; page < 3; ++page)
        seen << idsOf(QCoro::waitFor(library.assets(pictures->first(), page, 2)));
    QCOMPARE(seen, QStringList({root + QStringLiteral("/new.png"), root + QStringLiteral("/霁讯/mid.JPG"),
                                root + QStringLiteral("/old.png")}));

    const auto all = QCoro::waitFor(library.albums(PhotoLibrary::Kind::PicturesAndVideos));
    const QList<PhotoAsset> withVideo = QCoro::waitFor(library.assets(all->first(), 0, 200));
    QCOMPARE(withVideo.size(), 4);
    QVERIFY(withVideo.first().video);
    QVERIFY(withVideo.first().durationMs > 0);
    // A video's thumbnail is its first picture, covering the size asked.
    const QImage frame = QImage::fromData(QCoro::waitFor(library.thumbnail(withVideo.first(), QSize(16, 16))));
    // The height is the tighter side: 180 goes to 16, and 320 * 16 / 180 = 28.4 gives a width of
    // 28.
    QCOMPARE(frame.size(), QSize(28, 16)); // 320 x 180

    // Index 0 is the clip, so index 1 is new.png, 64 x 32. Halved, it is 32 x 16, the smallest
    // size that covers 16 x 16.
    const PhotoAsset newest = withVideo.at(1);
    const QImage thumb = QImage::fromData(QCoro::waitFor(library.thumbnail(newest, QSize(16, 16))));
    QCOMPARE(thumb.size(), QSize(32, 16)); // covers 16 x 16, aspect kept
    // In this library an asset's id is the path of its file.
    QCOMPARE(QCoro::waitFor(library.file(newest)), newest.id);
    QVERIFY(QCoro::waitFor(library.fullBytes(newest)).has_value());

    const PhotoAsset outside{QStringLiteral("/etc/passwd"), false, 0};
    // This path begins with the root's own text and leaves it through "..", so comparing the
    // beginning of the raw string would let it pass.
    const PhotoAsset climbing{root + QStringLiteral("/../../etc/passwd"), false, 0};
    for (const PhotoAsset &a : {outside, climbing}) {
        // The file, its bytes and its thumbnail are asked for separately, as each of the three
        // calls has to refuse the path by itself.
        QVERIFY(QCoro::waitFor(library.file(a)).isEmpty());
        QVERIFY(!QCoro::waitFor(library.fullBytes(a)));
        QVERIFY(QCoro::waitFor(library.thumbnail(a, QSize(8, 8))).isEmpty());
    }
}

// The picker caches are bounded: past the cap the entry used longest ago goes, and one
// entry larger than the cap is not kept.
void PhotoPickersTest::lruCap()
{
    LruCache<QString, int> cache(10);
    cache.insert(QStringLiteral("a"), 1, 4);
    cache.insert(QStringLiteral("b"), 2, 4);
    // Finding an entry counts as using it. Without this line a would be the oldest and would go in
    // place of b.
    QVERIFY(cache.find(QStringLiteral("a"))); // a is now the newest
    // 4 + 4 + 4 = 12 is over the cap of 10, so b goes and the cost is 8 again.
    cache.insert(QStringLiteral("c"), 3, 4);
    QVERIFY(!cache.contains(QStringLiteral("b")));
    QVERIFY(cache.contains(QStringLiteral("a")) && cache.contains(QStringLiteral("c")));
    QCOMPARE(cache.cost(), 8);
    // 11 is more than the whole cap. Making room for it would empty the cache for nothing; the
    // cost of 6 at the end shows that a and c both stayed.
    cache.insert(QStringLiteral("huge"), 4, 11);
    QVERIFY(!cache.contains(QStringLiteral("huge")));
    cache.insert(QStringLiteral("a"), 5, 2); // replaced, not counted twice
    QCOMPARE(*cache.find(QStringLiteral("a")), 5);
    // c costs 4 and the new a costs 2. Had the old a still been counted, the sum would be 10.
    QCOMPARE(cache.cost(), 6);
}

void PhotoPickersTest::formatDuration()
{
    // Part seconds are cut off, not rounded: 59999 ms is still 59 s. 3661 s is 1 h 1 min 1 s and
    // loses its hour, and a negative length is shown as zero.
    const QList<std::pair<qint64, QString>> cases = {
        {0, QStringLiteral("00:00")},     {59999, QStringLiteral("00:59")},
        {65000, QStringLiteral("01:05")}, {3661000, QStringLiteral("01:01")}, // minutes within the hour
        {-5, QStringLiteral("00:00")},
    };
    for (const auto &[ms, text] : cases)
        QCOMPARE(PhotoAlbumGrid::formatDuration(ms), text);
}

// 450 pictures are read as 200, 200 and 50 while scrolling; the empty fourth read stops
// the reads. A tap pops the page with the picture's file.
void PhotoPickersTest::avatarPagesAndPick()
{
    m_library->assetList = FakePhotoLibrary::numbered(450);
    m_library->files.insert(QStringLiteral("3"), QStringLiteral("/pics/3.jpg"));
    freshNavigator(new QWidget);
    // Stays without a value while the page is open. Once the page closes it holds the chosen path,
    // or an invalid QVariant when nothing was chosen.
    std::optional<QVariant> result;
    // The navigator and the result are parameters and not captures: a coroutine copies its
    // parameters into its own frame, while captures live in the lambda object, which may be gone
    // when the coroutine resumes.
    auto run = [](AppNavigator *nav, std::optional<QVariant> *out) -> QCoro::Task<void> {
        *out = co_await nav->pushForResult(new AvatarPickerPage(QStringLiteral("选择头像")));
    };
    run(m_nav, &result);
    auto *page = qobject_cast<AvatarPickerPage *>(m_nav->currentPage());
    QVERIFY(page);
    QTRY_COMPARE(page->assets().size(), 200);
    QCOMPARE(page->appBar()->title(), QStringLiteral("选择头像"));
    QCOMPARE(m_library->pagesRead, QList<int>({0}));
    // The first two scrolls bring pages of 200 and 50. The short page does not count as the end,
    // so the third scroll asks once more and gets nothing, and the size stays at 450.
    for (const int expected : {400, 450, 450}) {
        scrollToEnd(page->grid());
        QTRY_COMPARE(page->assets().size(), expected);
    }
    // The size is 450 both before and after the empty read, so the loop cannot tell whether that
    // read has finished; this wait can.
    QTRY_VERIFY(!page->hasMore());
    scrollToEnd(page->grid());
    // Setting a scroll bar to the value it already has reports nothing. Going to the top first
    // makes the next scroll to the end a real one, which would start a fifth read if the page
    // still wanted more.
    page->grid()->verticalScrollBar()->setValue(0);
    scrollToEnd(page->grid());
    QTest::qWait(50);
    QCOMPARE(m_library->pagesRead, QList<int>({0, 1, 2, 3}));
    QCOMPARE(m_dialog.askedOne, 0);

    // Cell 3 has to be in view again before it can be tapped.
    page->grid()->verticalScrollBar()->setValue(0);
    tapCell(page->grid(), 3, false);
    QTRY_VERIFY(result);
    QCOMPARE(result->toString(), QStringLiteral("/pics/3.jpg"));
    QCOMPARE(m_nav->depth(), 1);
}

// Refused access, a failed listing or an empty library: the system dialog at once. A file
// chosen there pops the page with it; a cancel leaves the empty page to the back arrow.
void PhotoPickersTest::avatarWithoutLibrary()
{
    enum Case { Refused, ListingFails, Empty };
    for (const Case c : {Refused, ListingFails, Empty}) {
        for (const QString &chosen : {QStringLiteral("/tmp/face.png"), QString()}) {
            // Qt Test calls init once for the whole function, so each combination asks for its own
            // fresh library, counters and caches.
            init();
            m_library->assetList = c == Empty ? QList<PhotoAsset>() : FakePhotoLibrary::numbered(3);
            // Limited access is enough to go on to the listing, so the other two cases fail or
            // stay empty at that later step.
            m_library->access = c == Refused ? PhotoLibrary::Access::Denied : PhotoLibrary::Access::Limited;
            m_library->listingFails = c == ListingFails;
            m_dialog.path = chosen;
            freshNavigator(new QWidget);
            std::optional<QVariant> result;
            auto run = [](AppNavigator *nav, std::optional<QVariant> *out) -> QCoro::Task<void> {
                *out = co_await nav->pushForResult(new AvatarPickerPage(QStringLiteral("选择头像")));
            };
            run(m_nav, &result);
            auto *page = qobject_cast<AvatarPickerPage *>(m_nav->currentPage());
            // Access is given and the listing succeeds, so nothing sends the page to the dialog.
            if (c == Empty) {
                // An empty album has nothing to tap: the grid stays empty, no dialog.
                QTRY_VERIFY(!page->hasMore());
                QCOMPARE(m_dialog.askedOne, 0);
                m_nav->userBack();
                QTRY_VERIFY(result);
                QVERIFY(!result->isValid());
                // The dialog is never asked here, so a second turn with another answer would
                // repeat the same run.
                break;
            }
            QTRY_COMPARE(m_dialog.askedOne, 1);
            QCOMPARE(m_dialog.title, QStringLiteral("选择头像"));
            if (!chosen.isEmpty()) {
                QTRY_VERIFY(result);
                QCOMPARE(result->toString(), chosen);
            } else {
                // Time for a wrong pop to happen; checked at once, the page would still be there
                // either way.
                QTest::qWait(50);
                QVERIFY(!result);
                QCOMPARE(m_nav->currentPage(), page);
                QCOMPARE(page->grid()->count(), 0);
                QTest::mouseClick(page->appBar()->leadingButton(), Qt::LeftButton);
                QTRY_VERIFY(result);
                QVERIFY(!result->isValid());
            }
            QCOMPARE(m_nav->depth(), 1);
            QCOMPARE(m_dialog.askedOne, 1);
        }
    }
}

// A thumbnail read once is painted from memory, on the same page and on a later one.
void PhotoPickersTest::thumbnailsFromCache()
{
    m_library->assetList = FakePhotoLibrary::numbered(6);
    freshNavigator(new QWidget);
    m_nav->push(new AvatarPickerPage(QStringLiteral("选择头像")));
    // Waits for all six reads, so that each thumbnail has been asked for before the page goes.
    QTRY_COMPARE(m_library->thumbnailsRead.size(), 6);
    m_nav->currentPage()->update();
    m_nav->pop();
    auto *again = new AvatarPickerPage(QStringLiteral("选择头像"));
    m_nav->push(again);
    QTRY_COMPARE(again->grid()->count(), 6);
    // Paints at once instead of waiting for the event loop. A cell whose thumbnail is not in
    // memory would ask the library for it, and the count below would pass 6.
    again->grid()->viewport()->repaint();
    QTest::qWait(50);
    QCOMPARE(m_library->thumbnailsRead.size(), 6);
}

// Without a Pictures folder the picture picker hands over to the system picker at once:
// all 12 picks reach the callback in order; a cancel closes the page without it.
void PhotoPickersTest::systemMultiPicker()
{
    QTemporaryDir home;
    PicturesFolderLibrary noFolder(home.filePath(QStringLiteral("Pictures")));
    // Registered for this test only. The fixture's library is put back at the end, because
    // noFolder is destroyed when the function returns.
    PhotoLibrary::setInstance(&noFolder);
    QStringList twelve;
    for (int i = 0; i < 12; ++i)
        twelve << QStringLiteral("/pics/%1.jpg").arg(i);
    for (const bool cancel : {false, true}) {
        m_dialog.paths = cancel ? QStringList() : twelve;
        m_dialog.askedMany = 0;
        QStringList got;
        int calls = 0;
        freshNavigator(new QWidget);
        // The limits are 9 and yet all 12 paths are expected: the page's limit does not cut what
        // the system picker returns.
        m_nav->push(new MediaPickerPage(
            [&](const QList<PickedMedia> &items) {
                ++calls;
                for (const PickedMedia &m : items)
                    got << m.path;
            },
            9, 9, QStringLiteral("照片")));
        // The page leaves by itself in both rounds. The callback refers to locals of this round,
        // so the page has to be gone before the round ends.
        QTRY_COMPARE(m_nav->depth(), 1);
        QCOMPARE(m_dialog.askedMany, 1);
        QCOMPARE(calls, cancel ? 0 : 1);
        QCOMPARE(got, cancel ? QStringList() : twelve);
    }
    PhotoLibrary::setInstance(m_library.get());
}

// The callback writes through got and calls, so both must outlive the page. The result is null
// when no grid turned up within 5 seconds or when the album is not a PhotoAlbumGrid.
PhotoAlbumGrid *PhotoPickersTest::openAlbum(QList<PickedMedia> *got, int *calls, int maxCount)
{
    freshNavigator(new QWidget);
    m_picker = new MediaPickerPage(
        [got, calls](const QList<PickedMedia> &items) {
            ++*calls;
            *got = items;
        },
        maxCount, maxCount, QStringLiteral("照片"));
    m_picker->setCountLimitText(QStringLiteral("最多只能选择 %1 张图片"));
    m_nav->push(m_picker);
    PhotoGridView *grid = nullptr;
    (void)QTest::qWaitFor([&] { 
        // Looked up anew on each try, as the grid may be created after the page is pushed. Cells,
        // visibility and a real width are all needed before a cell's rectangle can be clicked.
        grid = m_picker->findChild<PhotoGridView *>();
        return grid && grid->count() > 0 && grid->isVisible() && grid->width() > 300;
    }, 5000);
    return grid ? dynamic_cast<PhotoAlbumGrid *>(m_picker->album()) : nullptr;
}

// The badge or a long press selects up to the limit (then the toast); "发送" hands the
// selection's files over in selection order, leaving out an asset without one.
void PhotoPickersTest::albumSelectionAndSend()
{
    m_library->assetList = FakePhotoLibrary::numbered(12);
    m_library->assetList[5].video = true;
    m_library->assetList[5].durationMs = 65000;
    for (int i = 0; i < 12; ++i)
        if (i != 2)
            m_library->files.insert(QString::number(i), QStringLiteral("/pics/%1.jpg").arg(i));
    // Asset 2 can still be selected and counted; it drops out when the files are gathered for
    // sending.
    m_library->unreadable << QStringLiteral("2"); // no file, no bytes
    QList<PickedMedia> got;
    int calls = 0;
    PhotoAlbumGrid *album = openAlbum(&got, &calls);
    QVERIFY(album);
    PhotoGridView *grid = album->grid();
    auto *send = m_picker->findChild<QPushButton *>(QStringLiteral("sendButton"));
    QVERIFY(!send->isEnabled());

    // Eight badges in an order unlike the grid's, so that the result can tell selection order from
    // grid order.
    for (int i : {7, 2, 5, 0, 1, 3, 4, 6})
        tapCell(grid, i, true);
    // The button stays down until the ninth selection appears, so it is the press and not the
    // release that selects. The count of 9 after the release shows that letting go does not undo
    // it.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, grid->cellRect(8).center());
    QTRY_COMPARE(album->selected().size(), 9); // the long press
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, grid->cellRect(8).center());
    QCOMPARE(send->text(), QStringLiteral("发送(9)"));
    tapCell(grid, 9, true);
    QCOMPARE(album->selected().size(), 9);
    QCOMPARE(lastToast(m_nav), QStringLiteral("最多只能选择 9 张图片"));
    tapCell(grid, 1, true); // deselecting is always allowed
    // Taking 1 out leaves eight, so 9 fits now. It goes to the end and does not take the place of
    // 1.
    tapCell(grid, 9, true);
    QCOMPARE(idsOf(album->selected()), QStringList({"7", "2", "5", "0", "3", "4", "6", "8", "9"}));

    QTest::mouseClick(send, Qt::LeftButton);
    QTRY_COMPARE(calls, 1);
    QTRY_COMPARE(m_nav->depth(), 1);
    QStringList paths;
    for (const PickedMedia &m : got) {
        paths << m.path;
        QCOMPARE(m.kind, m.path.endsWith(QLatin1String("5.jpg")) ? PickedMediaType::Video : PickedMediaType::Image);
    }
    // Nine were selected and eight are sent, still in selection order; 2 is the one missing.
    QCOMPARE(paths, QStringList({"/pics/7.jpg", "/pics/5.jpg", "/pics/0.jpg", "/pics/3.jpg", "/pics/4.jpg",
                                 "/pics/6.jpg", "/pics/8.jpg", "/pics/9.jpg"}));
}

// A, B, C selected: B's preview shows 2; unticking A there renumbers B and C, and the
// picker has the same list. Backing out keeps the changes and sends nothing; an asset
// whose bytes cannot be read keeps its spinner, read once in the run.
void PhotoPickersTest::previewSelection()
{
    m_library->assetList = named({"A", "B", "C", "D"});
    // D has a file but no readable bytes: its preview stays without a picture, yet it can be
    // selected and sent.
    m_library->unreadable << QStringLiteral("D");
    for (const char *id : {"A", "B", "C", "D"})
        m_library->files.insert(QString::fromLatin1(id), QStringLiteral("/pics/%1.jpg").arg(QLatin1String(id)));
    QList<PickedMedia> got;
    int calls = 0;
    PhotoAlbumGrid *album = openAlbum(&got, &calls);
    QVERIFY(album);
    for (int i : {0, 1, 2})
        album->toggleSelect(album->assets().at(i));

    // Both rounds use one picker. The second opens the preview again to see what was kept from the
    // first.
    for (int round = 0; round < 2; ++round) {
        // A tap in the middle of the cell opens the preview, where a tap on the badge would
        // select.
        tapCell(album->grid(), 1, false);
        auto *preview = qobject_cast<PreviewPage *>(m_nav->currentPage());
        QVERIFY(preview);
        QCOMPARE(preview->index(), 1);
        const PhotoAsset A = album->assets().at(0), B = album->assets().at(1), C = album->assets().at(2),
                         D = album->assets().at(3);
        if (round == 0) {
            // The numbers count from 1 in selection order, and 0 means not selected.
            QCOMPARE(preview->selectIndex(B), 2);
            QTRY_VERIFY(preview->view(1)->hasImage());
            preview->pager()->animateTo(0, 0);
            QTRY_COMPARE(preview->index(), 0);
            // With A gone, B moves from 2 to 1 and C from 3 to 2. The album's own list and the
            // text of its send button follow while the preview is still on top.
            QTest::mouseClick(preview->selectBadge(), Qt::LeftButton);
            QCOMPARE(preview->selectIndex(A), 0);
            QCOMPARE(preview->selectIndex(B), 1);
            QCOMPARE(preview->selectIndex(C), 2);
            QCOMPARE(idsOf(album->selected()), QStringList({"B", "C"}));
            QCOMPARE(m_picker->findChild<QPushButton *>(QStringLiteral("sendButton"))->text(),
                     QStringLiteral("发送(2)"));
            preview->pager()->animateTo(3, 0);
            QTRY_COMPARE(preview->index(), 3);
            QCOMPARE(preview->selectIndex(D), 0);
            preview->toggleSelect();
            QCOMPARE(preview->selectIndex(D), 3);
            QCOMPARE(preview->sendButton()->text(), QStringLiteral("发送(3)"));
            QTest::mouseClick(preview->fullSizeToggle(), Qt::LeftButton);
            QVERIFY(preview->fullSize());
            QVERIFY(m_picker->fullSize());
            // First the read of D has to be asked for. The short wait after it gives a picture
            // time to appear, so its absence means the read failed and is not merely late.
            QTRY_VERIFY(m_library->fullBytesRead.contains(QStringLiteral("D")));
            QTest::qWait(50);
            QVERIFY(!preview->view(3)->hasImage());
            m_nav->userBack();
            QCOMPARE(m_nav->currentPage(), m_picker);
            QCOMPARE(idsOf(album->selected()), QStringList({"B", "C", "D"}));
            QCOMPARE(calls, 0);
        } else {
            // Opened again: the flag and the numbers are the picker's; D still spins.
            QVERIFY(preview->fullSize());
            QCOMPARE(preview->selectIndex(B), 1);
            preview->pager()->animateTo(3, 0);
            QTRY_COMPARE(preview->index(), 3);
            QTest::qWait(50);
            QVERIFY(!preview->view(3)->hasImage());
            // The fake library has counted since the test began, so opening D a second time did
            // not repeat the failed read.
            QCOMPARE(m_library->fullBytesRead.count(QStringLiteral("D")), 1);
            QTest::mouseClick(preview->sendButton(), Qt::LeftButton);
            QTRY_COMPARE(calls, 1);
            // Sending from the preview closes the picker below it as well: the depth falls from 3
            // to 1.
            QTRY_COMPARE(m_nav->depth(), 1);
            QCOMPARE(got.size(), 3);
            QCOMPARE(got.first().path, QStringLiteral("/pics/B.jpg"));
        }
    }
}

JIXUN_TEST_MAIN(PhotoPickersTest)
#include "photo_pickers_test.moc"
