// The compose page of a moment in a phone-sized navigator against the local test server:
// the adding rules, the media picker, publishing with the exact request, failed uploads,
// the visibility rules with the friend selector, and the leave rules.
#include "core/store/friend_store.h"
#include "features/moments/friend_select_page.h"
#include "features/moments/media_picker_page.h"
#include "features/moments/moments_media_grid.h"
#include "features/moments/moments_page.h"
#include "features/moments/moments_publish_page.h"
#include "features/moments/visibility_select_page.h"
#include "mobile_fixture.h"
#include "widgets/confirm_dialog.h"
#include "widgets/mobile_text_field.h"
#include "widgets/pressable.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

using namespace mobiletest;

namespace {

// The system's multi-picker: answers with the paths set beforehand.
class FakePicker : public OpenFileDialog
{
public:
    // What the next dialog hands back; an empty list stands for a cancelled dialog.
    QStringList paths;
    // Number of dialogs requested since the last reset, so a test can prove that the system picker
    // was left alone.
    int asked = 0;
    QCoro::Task<QStringList> getOpenPaths(QWidget *, QString, QString) override
    {
        ++asked;
        const QStringList chosen = paths;
        co_return chosen;
    }
};

// Its answer decides what the picker page does next: true keeps the page up with the album in it,
// false sends it on to the system picker.
class FakeAlbum : public MediaAlbum
{
public:
    explicit FakeAlbum(bool shows) : m_shows(shows) {}
    QCoro::Task<bool> open(MediaPickerPage *) override
    {
        const bool shows = m_shows;
        co_return shows;
    }

private:
    bool m_shows;
};

// "a,v:b" → an image a and a video b.
QList<PickedMedia> picked(const QString &spec)
{
    QList<PickedMedia> out;
    // Skipping empty parts makes "" an empty list instead of one image with an empty path, which
    // the data rows with nothing held rely on.
    for (const QString &s : spec.split(u',', Qt::SkipEmptyParts))
        out.append(s.startsWith(QLatin1String("v:")) ? PickedMedia{PickedMediaType::Video, s.mid(2)}
                                                      : PickedMedia{PickedMediaType::Image, s});
    return out;
}

// The reverse of picked() for media already on the page: an image a and a video b read "a,v:b", so
// an expected list can be written in the same notation as the input.
QString described(const QList<MomentMedia> &media)
{
    QStringList out;
    for (const MomentMedia &m : media)
        out.append((m.type == MomentMediaType::Video ? QStringLiteral("v:") : QString()) + m.path);
    return out.join(u',');
}

// Runs `onToast` as a toast comes up on the navigator.
class ToastWatch : public QObject
{
public:
    ToastWatch(AppNavigator *nav, std::function<void()> onToast) : m_onToast(std::move(onToast))
    {
        // The filter sits on the navigator because child events go to the parent, and the toast is
        // the navigator's child.
        nav->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        // ChildAdded would be too early: Qt sends it while the child is still being constructed,
        // before an object name can be set. By the polish event the name is there to compare.
        if (e->type() == QEvent::ChildPolished
            && static_cast<QChildEvent *>(e)->child()->objectName() == QLatin1String("TopToast"))
            m_onToast();
        // The watch only listens; true would keep the event from the navigator.
        return false;
    }

private:
    std::function<void()> m_onToast;
};

// A null point means the centre of the widget. QPoint(0, 0) is null too, so the top left pixel
// cannot be asked for through this helper.
void click(QWidget *w, QPoint at = {})
{
    QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
}

} // namespace

// Every test shares one signed-in session, one test server and one fake system picker; init()
// resets the logs, the picker and the album factory between them. A test normally starts with
// openPage(), drives the pages on m_nav by clicks, and then reads the server's log or the popped
// result.
class MomentsPublishTest : public MobileFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        OpenFileDialog::setInstance(&m_picker);
        signInAsAlice();
        // The friend selector takes its rows from this store, so it is filled before a page can
        // open; the tests count on two friends, 42 and 99.
        QCoro::waitFor(FriendStore::instance().preload());
        // Twelve files, three more than a moment holds, so that one pick can run into the limit of
        // nine. The names p0.png to p11.png later show the order of the uploads.
        for (int i = 0; i < 12; ++i) {
            QImage img(40, 30, QImage::Format_RGB32);
            img.fill(QColor::fromHsv(i * 30, 200, 220));
            const QString path = m_dir.filePath(QStringLiteral("p%1.png").arg(i));
            QVERIFY(img.save(path));
            m_images.append(path);
        }
    }
    void init()
    {
        m_server.clearLogs();
        m_picker.paths.clear();
        m_picker.asked = 0;
        // The factory is static and would outlive the test that set it; an empty one takes away
        // the fake album left by pickerHandsOverEveryPicture().
        MediaPickerPage::setAlbumFactory({});
    }
    void cleanupTestCase()
    {
        // The registered dialog is a member of this object, so the global pointer is withdrawn
        // before the member dies.
        OpenFileDialog::setInstance(nullptr);
        finish();
    }

    void addingRules_data();
    void addingRules();
    void pickerHandsOverEveryPicture();
    void publishThroughTheWindow();
    void failedUploadsToastOnceAtTheEnd();
    void visibilityRules();
    void friendSelectorRows_data();
    void friendSelectorRows();
    void leaveRules();

private:
    // The compose page pushed for its result on a fresh navigator.
    MomentsPublishPage *openPage(std::optional<QCoro::Task<QVariant>> &result)
    {
        freshNavigator(new MomentsPage);
        auto *page = new MomentsPublishPage;
        // The task is kept by the caller, who awaits it for the page's result. emplace() drops a
        // task held from an earlier page, so one optional can serve several pages in a row.
        result.emplace(m_nav->pushForResult(page));
        return page;
    }
    template <class T> T *top()
    {
        T *found = nullptr;
        // On a timeout the macro does a bare return, which does not compile in a function
        // returning a pointer; hence the lambda around it. After a timeout the test counts as
        // failed and the pointer returned is null.
        [&] { QTRY_VERIFY_WITH_TIMEOUT((found = qobject_cast<T *>(m_nav->currentPage())), 10000); }();
        return found;
    }
    void pickThroughTheAddCell(MomentsPublishPage *page, const QStringList &paths)
    {
        // The answer is set before the click, since the picker page asks the system dialog by
        // itself once it is open.
        m_picker.paths = paths;
        MomentsMediaGrid *grid = page->mediaGrid();
        // The add cell is the last one, and only while the grid shows it: with nine media this
        // click would hit a picture.
        click(grid, grid->cellRect(grid->cellCount() - 1).center());
        // Seeing the picker page first matters: right after the click the compose page may still
        // be the current one, and the wait below would pass before anything was picked.
        top<MediaPickerPage>();
        QTRY_COMPARE(m_nav->currentPage(), static_cast<QWidget *>(page));
    }
    // bodiesOf() takes a server that is not const, hence the cast in this const method.
    int requestsOf(const QString &path) const { return int(bodiesOf(const_cast<TestServer &>(m_server), path).size()); }
    ConfirmDialog *openConfirm()
    {
        ConfirmDialog *d = nullptr;
        [&] { QTRY_VERIFY((d = qobject_cast<ConfirmDialog *>(m_nav->topModal()))); }();
        return d;
    }

    FakePicker m_picker;
    QTemporaryDir m_dir;
    QStringList m_images;
};

// The held and pick columns use the notation of picked(), and after that of described(). An empty
// toast column means that the rule applies silently.
void MomentsPublishTest::addingRules_data()
{
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("pick");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("toast");
    QStringList twelve;
    for (int i = 0; i < 12; ++i)
        twelve.append(QStringLiteral("i%1").arg(i));
    QTest::newRow("12 pictures keep the first 9") << "" << twelve.join(u',') << twelve.mid(0, 9).join(u',') << "";
    // The a already held and the second b are both skipped without a word, and c still gets in
    // after them.
    QTest::newRow("a picture already there, and twice in one pick") << "a" << "a,b,b,c" << "a,b,c" << "";
    // Eight are held, so i is the ninth and the pass stops there; j is left out without a toast.
    QTest::newRow("the ninth ends the pass") << "a,b,c,d,e,f,g,h" << "i,a,j" << "a,b,c,d,e,f,g,h,i" << "";
    // The kinds do not mix: the list stays as it was and the returned text says why. The next row
    // is the same rule the other way round.
    QTest::newRow("a video onto pictures") << "a" << "v:m" << "a" << "已选图片，不能再选择视频";
    QTest::newRow("a picture onto a video") << "v:m" << "a" << "v:m" << "已选视频，不能再选择图片";
    // The second video is dropped silently, unlike a video picked onto pictures.
    QTest::newRow("one video at most") << "" << "v:m,v:n" << "v:m" << "";
}

void MomentsPublishTest::addingRules()
{
    QFETCH(QString, held);
    QFETCH(QString, pick);
    QFETCH(QString, after);
    QFETCH(QString, toast);
    QList<MomentMedia> media;
    // The held media go through the same rules as a real pick, so a row must not hold what
    // addPicked() would refuse.
    MomentsPublishPage::addPicked(media, picked(held));
    // addPicked() changes the list in place and returns the text to toast, empty when there is
    // nothing to say.
    QCOMPARE(MomentsPublishPage::addPicked(media, picked(pick)), toast);
    QCOMPARE(described(media), after);
}

void MomentsPublishTest::pickerHandsOverEveryPicture()
{
    QStringList fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen.append(QStringLiteral("/pics/%1.jpg").arg(i));
    // The same page is run twice, once with fifteen paths and once with a cancelled dialog; both
    // times it must close itself after asking once.
    for (const bool cancel : {false, true}) {
        m_picker.paths = cancel ? QStringList() : fifteen;
        m_picker.asked = 0;
        int calls = 0;
        QStringList got;
        freshNavigator(new MomentsPage);
        auto *picker = new MediaPickerPage(
            [&](const QList<PickedMedia> &items) {
                ++calls;
                for (const PickedMedia &m : items) {
                    // Inside the lambda a failed comparison leaves only the lambda; the test
                    // function itself runs on.
                    QCOMPARE(m.kind, PickedMediaType::Image);
                    got.append(m.path);
                }
            },
            3, 1, QStringLiteral("照片和视频"));
        m_nav->push(picker);
        QTRY_COMPARE(m_nav->depth(), 1); // closed itself
        QCOMPARE(m_picker.asked, 1);
        // A cancelled dialog does not reach the callback at all, not even with an empty list.
        QCOMPARE(calls, cancel ? 0 : 1);
        QCOMPARE(got, cancel ? QStringList() : fifteen); // all of them, in order, past maxCount
    }

    // An album that shows keeps the page and asks no system picker; one with nothing does.
    for (const bool shows : {true, false}) {
        // The paths are still empty from the cancelled round above, so the system picker hands
        // nothing over and the empty callback of these pages is not needed.
        m_picker.asked = 0;
        // The flag is captured by value because the factory stays registered after this round of
        // the loop has ended.
        MediaPickerPage::setAlbumFactory([shows] { return std::make_unique<FakeAlbum>(shows); });
        freshNavigator(new MomentsPage);
        m_nav->push(new MediaPickerPage({}, 9, 1, QStringLiteral("照片和视频")));
        if (shows) {
            // A fixed wait, because a retrying check would pass at once: the depth is 2 from the
            // start, and the point is that it stays so.
            QTest::qWait(100);
            QCOMPARE(m_nav->depth(), 2);
        } else {
            QTRY_COMPARE(m_nav->depth(), 1);
        }
        QCOMPARE(m_picker.asked, shows ? 0 : 1);
    }
}

void MomentsPublishTest::publishThroughTheWindow()
{
    // The placeholder feed's camera button opens the compose page.
    freshNavigator(new MomentsPage);
    click(m_nav->currentPage()->findChild<QToolButton *>(QStringLiteral("publishButton")));
    top<MomentsPublishPage>();

    std::optional<QCoro::Task<QVariant>> result;
    MomentsPublishPage *page = openPage(result);
    QVERIFY(!page->postButton()->isEnabled());
    page->textEdit()->setPlainText(QStringLiteral("   \n "));
    // Spaces and line breaks alone do not count as text.
    QVERIFY(!page->postButton()->isEnabled());
    // Four lines high, growing to six.
    const int fourLines = page->textEdit()->height();
    page->textEdit()->setPlainText(QStringLiteral("1\n2\n3\n4\n5"));
    const int fiveLines = page->textEdit()->height();
    page->textEdit()->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6"));
    const int sixLines = page->textEdit()->height();
    page->textEdit()->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"));
    QVERIFY(fourLines < fiveLines && fiveLines < sixLines);
    QCOMPARE(page->textEdit()->height(), sixLines);
    // Each line past the fourth adds the same height, and the ten lines above are no taller than
    // six.
    QCOMPARE(fiveLines - fourLines, sixLines - fiveLines);
    page->textEdit()->setPlainText(QStringLiteral("   "));
    QCOMPARE(page->textEdit()->height(), fourLines);

    pickThroughTheAddCell(page, m_images); // 12 offered
    QCOMPARE(page->media().size(), 9);
    QVERIFY(!page->mediaGrid()->showsAdd());
    QVERIFY(page->postButton()->isEnabled()); // pictures alone may be posted
    // Takes out the ninth picture, p8.png, and leaves p0 to p7. The eight uploads counted at the
    // end thus also show that a removed picture is not sent.
    click(page->mediaGrid(), page->mediaGrid()->removeRect(8).center());
    QCOMPARE(page->media().size(), 8);
    QVERIFY(page->mediaGrid()->showsAdd());

    // Only bob may see it.
    click(page->findChild<Pressable *>(QStringLiteral("visibilityRow")));
    auto *rules = top<VisibilitySelectPage>();
    click(rules->findChild<Pressable *>(QStringLiteral("visibility_includeSome")));
    auto *friends = top<FriendSelectPage>();
    QCOMPARE(friends->rows().size(), 2);
    friends->toggle(42);
    click(friends->findChild<QPushButton *>(QStringLiteral("doneButton")));
    // One click on done closes the selector and the rule page beneath it.
    QTRY_COMPARE(m_nav->currentPage(), static_cast<QWidget *>(page));
    QTRY_COMPARE(page->visibilityLabel()->text(), QStringLiteral("已选 1 人"));

    page->textEdit()->setPlainText(QStringLiteral("  春天来了  "));
    click(page->postButton());
    // The click is delivered synchronously, so this sees the flag raised before an answer could
    // have been handled.
    QVERIFY(page->isPosting());
    // Waits for the upload, the post and the pop together. A QCoro task can only be moved, and the
    // optional holds a spent one afterwards.
    const QVariant popped = QCoro::waitFor(std::move(*result));
    const QVariantMap map = popped.toMap();

    const auto bodies = bodiesOf(m_server, QStringLiteral("/api/moments"));
    QCOMPARE(bodies.size(), 1);
    const QStringList images = map.value(QStringLiteral("images")).toStringList();
    QCOMPARE(images.size(), 8);
    Json urls = Json::array();
    for (int i = 0; i < images.size(); ++i) {
        QVERIFY(images[i].startsWith(m_server.baseUrl() + QStringLiteral("/uploads/")));
        QVERIFY(images[i].endsWith(QStringLiteral("/p%1.png").arg(i))); // in the list's order
        urls.push_back(json::toStd(images[i]));
    }
    // Compared as bytes, so the order of the keys and the missing spaces are part of the check.
    // The content has lost the blanks typed around it, and the video key goes out as an empty
    // string.
    const QByteArray expected = R"({"content":"春天来了","images":)" + json::dump(urls)
                                + R"(,"video":"","visibility":"includeSome","includeUserIds":[42],"excludeUserIds":[]})";
    QCOMPARE(bodies.first(), expected);
    QCOMPARE(map.value(QStringLiteral("text")).toString(), QStringLiteral("春天来了"));
    QVERIFY(map.value(QStringLiteral("id")).toLongLong() > 0);
    // The result differs from the request here: the key is present but holds an invalid variant,
    // not the empty string that was sent.
    QVERIFY(map.contains(QStringLiteral("video")) && !map.value(QStringLiteral("video")).isValid());
    QCOMPARE(map.value(QStringLiteral("visibility")).toString(), QStringLiteral("includeSome"));
    QCOMPARE(map.value(QStringLiteral("includeUserIds")).value<QList<qint64>>(), QList<qint64>{42});
    QCOMPARE(map.value(QStringLiteral("excludeUserIds")).value<QList<qint64>>(), QList<qint64>{});
    // The keys of the pictures: their indexes.
    QCOMPARE(requestsOf(QStringLiteral("/api/upload/direct")), 8);
}

// Five pictures go through three upload workers. The first two requests are refused, which ends
// two workers; the third still uploads the remaining three, so 2 + 3 = 5 requests are logged
// before the single toast. Nothing is posted, and the page keeps its pictures for another try.
void MomentsPublishTest::failedUploadsToastOnceAtTheEnd()
{
    std::optional<QCoro::Task<QVariant>> result;
    MomentsPublishPage *page = openPage(result);
    pickThroughTheAddCell(page, m_images.mid(0, 5));
    m_server.clearLogs();
    for (int i = 0; i < 2; ++i)
        m_server.queueReply("POST", "/api/upload/direct", HttpReply::raw(200, R"({"code":500,"message":"存储失败"})"));
    // The number of uploads answered when the toast comes up.
    int uploadsAtToast = -1;
    // The count has to be taken at the moment the toast appears; read after the wait below, it
    // could not tell whether the toast came before the last uploads.
    ToastWatch watch(m_nav, [&] { uploadsAtToast = requestsOf(QStringLiteral("/api/upload/direct")); });
    click(page->postButton());
    QTRY_VERIFY(!page->isPosting());
    QCOMPARE(toasts(m_nav), QStringList{QStringLiteral("发布失败，请重试")});
    // Two workers stopped at their failures; the third went on with the rest first.
    QCOMPARE(uploadsAtToast, 5);
    QCOMPARE(m_nav->currentPage(), static_cast<QWidget *>(page));
    QCOMPARE(page->media().size(), 5);
    QVERIFY(page->postButton()->isEnabled());
    QVERIFY(bodiesOf(m_server, QStringLiteral("/api/moments")).isEmpty());
}

void MomentsPublishTest::visibilityRules()
{
    std::optional<QCoro::Task<QVariant>> result;
    MomentsPublishPage *page = openPage(result);
    // Returns the picker's task still unfinished: rules that need friends go on to the selector,
    // so the caller closes that first and awaits the task afterwards. Awaiting it earlier would
    // block on a page nobody is operating. "public" has no selector and can be awaited at once.
    const auto choose = [&](const QString &rule) {
        auto pick = page->openVisibilityPicker();
        click(top<VisibilitySelectPage>()->findChild<Pressable *>(QStringLiteral("visibility_") + rule));
        return pick;
    };
    // "不给某些好友看", then back out of the selector: the rule stays, with nobody.
    auto exclude = choose(QStringLiteral("excludeSome"));
    top<FriendSelectPage>();
    QVERIFY(m_nav->userBack());
    QCoro::waitFor(std::move(exclude));
    QCOMPARE(page->visibility(), MomentVisibility::ExcludeSome);
    QCOMPARE(page->visibilityLabel()->text(), QStringLiteral("已选 0 人"));

    // Now exclude bob; choosing the include rule empties the exclude list, public both.
    auto again = choose(QStringLiteral("excludeSome"));
    top<FriendSelectPage>()->toggle(42);
    click(top<FriendSelectPage>()->findChild<QPushButton *>(QStringLiteral("doneButton")));
    QCoro::waitFor(std::move(again));
    QCOMPARE(page->excludeIds(), QList<qint64>{42});
    auto include = choose(QStringLiteral("includeSome"));
    FriendSelectPage *sel = top<FriendSelectPage>();
    // The selector opens with the ids of its own rule, so bob, excluded a moment ago, is not
    // ticked here.
    QVERIFY(sel->selected().isEmpty());
    sel->toggle(99);
    click(sel->findChild<QPushButton *>(QStringLiteral("doneButton")));
    QCoro::waitFor(std::move(include));
    QVERIFY(page->excludeIds().isEmpty());
    QCOMPARE(page->includeIds(), QList<qint64>{99});
    QCoro::waitFor(choose(QStringLiteral("public")));
    QVERIFY(page->excludeIds().isEmpty() && page->includeIds().isEmpty());
    QCOMPARE(page->visibilityLabel()->text(), QStringLiteral("公开"));

    // The rule with an empty list goes out as it is.
    auto last = choose(QStringLiteral("excludeSome"));
    top<FriendSelectPage>();
    QVERIFY(m_nav->userBack());
    QCoro::waitFor(std::move(last));
    // Without media the page needs some text before it can post.
    page->textEdit()->setPlainText(QStringLiteral("只有文字"));
    click(page->postButton());
    QCoro::waitFor(std::move(*result));
    QCOMPARE(bodiesOf(m_server, QStringLiteral("/api/moments")).last(),
             QByteArray(R"({"content":"只有文字","images":[],"video":"","visibility":"excludeSome","includeUserIds":[],"excludeUserIds":[]})"));
}

void MomentsPublishTest::friendSelectorRows_data()
{
    QTest::addColumn<QByteArray>("records");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("rows"); // id:name, in order
    // How an entry is read: a blank or null remark gives way to the name, and " 小七 " is trimmed
    // and wins over 七. Ids may be strings, and 1.9 becomes 1. The entries with id 0 and with no id
    // are dropped; so is the one with friend_id "x", whose valid friendId 5 is not tried instead.
    // Four of the seven remain.
    const QByteArray mixed = R"([
        {"friend_id":3,"name":"丙","remark":"  "},
        {"friendId":"2","nickname":"Bob","remark":null},
        {"userId":1.9,"nick":"阿"},
        {"id":0,"name":"零"},
        {"name":"无号"},
        {"friend_id":"x","friendId":5,"name":"坏号"},
        {"uid":"7","remark":" 小七 ","name":"七"}])";
    // B is U+0042, 丙 U+4E19, 小 U+5C0F and 阿 U+963F, which gives this order; it follows neither the
    // ids nor the pinyin.
    QTest::newRow("table rows and server records") << mixed << "" << "2:Bob,3:丙,7:小七,1:阿"; // code unit order
    QTest::newRow("search, any case") << mixed << "bo" << "2:Bob";
    // Matches the remark that is shown, not the name 七 behind it.
    QTest::newRow("search a remark") << mixed << "小" << "7:小七";
}

void MomentsPublishTest::friendSelectorRows()
{
    QFETCH(QByteArray, records);
    QFETCH(QString, query);
    QFETCH(QString, rows);
    const Json list = *json::parse(records);
    QStringList out;
    for (const auto &r : FriendSelectPage::rowsOf(QList<Json>(list.begin(), list.end()), query))
        out.append(QStringLiteral("%1:%2").arg(r.id).arg(r.name));
    QCOMPARE(out.join(u','), rows);

    // The page follows its search field and the store.
    FriendSelectPage page({99});
    QCOMPARE(page.rows().size(), 2);
    // The blanks around the query are ignored; with them it would match no name.
    page.searchField()->edit()->setText(QStringLiteral(" 鲍 "));
    QCOMPARE(page.rows().size(), 1);
    QCOMPARE(page.rows().first().id, 42);
    // Filtering hides the row of 99 but does not untick it.
    QCOMPARE(page.selected(), QList<qint64>{99});
}

void MomentsPublishTest::leaveRules()
{
    // An empty page closes at once.
    std::optional<QCoro::Task<QVariant>> result;
    openPage(result);
    QVERIFY(m_nav->userBack());
    // Leaving without publishing gives an invalid variant, which is how the opener tells it from a
    // published moment.
    QVERIFY(!QCoro::waitFor(std::move(*result)).isValid());

    // With text: asked first; "取消" and a click outside keep the page, "放弃" leaves.
    MomentsPublishPage *page = openPage(result);
    page->textEdit()->setPlainText(QStringLiteral("草稿"));
    // False means that the page refused to go; the dialog it puts up decides.
    QVERIFY(!m_nav->userBack());
    click(openConfirm()->cancelButton());
    QTRY_VERIFY(!m_nav->topModal());
    QCOMPARE(m_nav->currentPage(), static_cast<QWidget *>(page));
    QVERIFY(!m_nav->userBack());
    // The point is in the dialog widget's own coordinates: the widget reaches beyond its visible
    // box, and (5, 5) lies outside that box.
    QTest::mouseClick(openConfirm(), Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(!m_nav->topModal());
    QCOMPARE(m_nav->currentPage(), static_cast<QWidget *>(page));
    QVERIFY(!m_nav->userBack());
    ConfirmDialog *dlg = openConfirm();
    QCOMPARE(dlg->confirmButton()->text(), QStringLiteral("放弃"));
    click(dlg->confirmButton());
    QVERIFY(!QCoro::waitFor(std::move(*result)).isValid());

    // While posting the page stays, and asks nothing.
    page = openPage(result);
    page->textEdit()->setPlainText(QStringLiteral("发送中"));
    // Set before the click: the server still logs the request but does not answer, which holds the
    // page in its posting state.
    m_server.setSilent(true);
    click(page->postButton());
    // Waits until the post has really arrived, so the back step below happens with a request under
    // way.
    QTRY_VERIFY(!bodiesOf(m_server, QStringLiteral("/api/moments")).isEmpty());
    QVERIFY(page->isPosting());
    QVERIFY(!m_nav->userBack());
    QVERIFY(!m_nav->topModal());
    QCOMPARE(m_nav->currentPage(), static_cast<QWidget *>(page));
    // The server is shared by the whole run, so it has to answer again for whatever comes after.
    m_server.setSilent(false);
}

JIXUN_TEST_MAIN(MomentsPublishTest)
#include "moments_publish_test.moc"
