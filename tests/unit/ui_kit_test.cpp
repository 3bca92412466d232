// Toasts, letter avatars, switches and rows.
#include "test_support.h"

#include "widgets/app_navigator.h"
#include "widgets/avatar_image_source.h"
#include "widgets/letter_avatar.h"
#include "widgets/paint_cache.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/pc/pc_notice.h"
#include "widgets/setting_cell.h"
#include "widgets/switch_cell.h"
#include "widgets/toggle_switch.h"
#include "widgets/top_toast.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>

namespace {

class FakeImages : public AvatarImageSource
{
public:
    QSet<QString> asked;
    QStringList preloads;
    QHash<QString, QByteArray> files;
    bool needPreload(const QString &url) override
    {
        if (asked.contains(url))
            return false;
        asked.insert(url);
        return true;
    }
    void preload(const QString &url) override { preloads << url; }
    QCoro::Task<QByteArray> bytes(QString url) override { co_return files.value(url); }
};

QList<QWidget *> shownToasts(AppNavigator *nav)
{
    QList<QWidget *> out;
    for (QWidget *w : nav->findChildren<QWidget *>(QStringLiteral("TopToast"), Qt::FindDirectChildrenOnly))
        out << w;
    return out;
}

// Notes when each toast on a navigator shows and goes.
class ToastClock : public QObject
{
public:
    explicit ToastClock(QWidget *nav)
    {
        m_clock.start();
        nav->installEventFilter(this);
    }
    QHash<QString, qint64> came, went;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() != QEvent::ChildPolished)
            return false;
        QObject *child = static_cast<QChildEvent *>(e)->child();
        if (child->objectName() != QLatin1String("TopToast"))
            return false;
        const QString name = static_cast<QWidget *>(child)->accessibleName();
        if (came.contains(name)) // polished again
            return false;
        came.insert(name, m_clock.elapsed());
        connect(child, &QObject::destroyed, this, [this, name] { went.insert(name, m_clock.elapsed()); });
        return false;
    }

private:
    QElapsedTimer m_clock;
};

} // namespace

class UiKitTest : public QObject
{
    Q_OBJECT
private slots:
    void globalToastWithoutWindow();
    void toasts();
    void avatarColours_data();
    void avatarColours();
    void avatarPicture();
    void switchRows();
    void dangerButton();
    void settingCell();
    void noticeFromGoneView();
    void paintCacheCorners();
    void paintCacheKeepsDrawings();

private:
    AppNavigator *nav();
    AppNavigator *m_nav = nullptr;
};

AppNavigator *UiKitTest::nav()
{
    if (!m_nav) {
        m_nav = new AppNavigator();
        m_nav->push(new QWidget());
        m_nav->resize(980, 720);
        m_nav->show();
    }
    return m_nav;
}

void UiKitTest::globalToastWithoutWindow()
{
    QVERIFY(!AppNavigator::root());
    TopToast::showGlobal(QStringLiteral("认证失败")); // no window yet: nothing, no crash
    TopToast::show(nullptr, QStringLiteral("x"));
}

void UiKitTest::toasts()
{
    AppNavigator *n = nav();
    auto *button = new QPushButton(QStringLiteral("below"), n->currentPage());
    button->setGeometry(n->width() / 2 - 60, 70, 120, 60);
    button->show();
    int clicks = 0;
    connect(button, &QPushButton::clicked, this, [&clicks] { ++clicks; });
    // When each toast appeared (its first show polishes it) and went.
    ToastClock clock(n);
    const auto &came = clock.came;
    const auto &went = clock.went;
    const QString failed = QStringLiteral("打开文件夹失败：没有可用的文件管理器");
    TopToast::showGlobal(failed, QColor(0xFF5252));
    QCOMPARE(shownToasts(n).size(), 1);
    const int oneLine = shownToasts(n).first()->height();
    QTest::qWait(300);
    // A second toast stacks under the first instead of taking its place.
    const QString longOne = QStringLiteral("这是一条很长的提示，超过一行时会在两百六十像素宽的黑色圆角框里换行显示，框向下变高");
    TopToast::show(button, longOne);
    const auto list = shownToasts(n);
    QCOMPARE(list.size(), 2);
    QWidget *first = list.at(0);
    QWidget *t = list.at(1);
    QCOMPARE(first->accessibleName(), failed);
    const QString second = t->accessibleName();
    QVERIFY(second.startsWith(QStringLiteral("这是一条很长的提示")));
    QCOMPARE(first->y(), 80);
    QVERIFY(t->y() >= first->geometry().bottom() + 1);
    for (QWidget *pill : list) {
        QVERIFY(pill->width() <= 260);
        QCOMPARE(pill->geometry().center().x(), n->rect().center().x());
        QVERIFY(pill->isVisible());
    }
    QVERIFY(t->height() > oneLine); // the long one wrapped downwards
    // Clicks pass through to the control underneath.
    QCOMPARE(n->childAt(QPoint(n->width() / 2, 90)), button);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    // The same toast again does not stack a copy.
    TopToast::show(button, longOne);
    QCOMPARE(shownToasts(n).size(), 2);
    // Each stays its own full second; once the first goes the second moves up.
    QTRY_VERIFY_WITH_TIMEOUT(went.contains(failed), 5000);
    QCOMPARE(shownToasts(n).value(0), t);
    QCOMPARE(t->y(), 80);
    QTRY_VERIFY_WITH_TIMEOUT(shownToasts(n).isEmpty(), 5000);
    QVERIFY(went.value(failed) - came.value(failed) >= 990);
    QVERIFY(went.value(second) - came.value(second) >= 990);

    // A burst: all show at once, one under the other, and each gets its second.
    for (int i = 1; i <= 5; ++i)
        TopToast::show(button, QStringLiteral("第%1条").arg(i));
    const auto burst = shownToasts(n);
    QCOMPARE(burst.size(), 5);
    for (int i = 1; i < burst.size(); ++i)
        QVERIFY(burst.at(i)->y() > burst.at(i - 1)->geometry().bottom());
    QTRY_VERIFY_WITH_TIMEOUT(shownToasts(n).isEmpty(), 10000);
    for (int i = 1; i <= 5; ++i) {
        const QString name = QStringLiteral("第%1条").arg(i);
        QVERIFY2(went.value(name) - came.value(name) >= 990, qPrintable(name));
    }
    delete button;
}

void UiKitTest::avatarColours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("letter");
    QTest::newRow("abc") << "abc" << 0 << "A";
    QTest::newRow("leading space") << " abc" << 5 << "A";
    QTest::newRow("chinese") << "张三" << 7 << "Z";
    QTest::newRow("digit") << "9527" << 8 << "9";
    QTest::newRow("emoji") << "🐱咪咪" << 4 << "#";
    QTest::newRow("latin") << "Bob Smith" << 2 << "B";
    QTest::newRow("empty") << "" << 0 << "#";
    QTest::newRow("spaces") << "   " << 6 << "#";
    // Only the first 64 units count: a megabyte name costs each paint what a normal one does.
    const QString sixtyFour = QStringLiteral("霁讯用户").repeated(16);
    QTest::newRow("64 units") << sixtyFour << 6 << "J";
    QTest::newRow("65 units") << QString(sixtyFour + u'尾') << 6 << "J";
    QTest::newRow("1 MB") << QString(sixtyFour + QString(1 << 20, u'x')) << 6 << "J";
    QTest::newRow("letters past 64") << QStringLiteral("abcdefghijklmnopqrstuvwxyz").repeated(3) << 7 << "A";
}

void UiKitTest::avatarColours()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(QString, letter);
    QCOMPARE(LetterAvatar::paletteIndex(name), index);
    LetterAvatar a(name, 40);
    QCOMPARE(a.letter(), letter);
    QCOMPARE(a.size(), QSize(40, 40));
    QCOMPARE(LetterAvatar::colorFor(QStringLiteral("abc")), QColor(0x5BC0FF));
    QCOMPARE(LetterAvatar::colorFor(QStringLiteral(" abc")), QColor(0x4DB6AC));
    // The disc is drawn in the name's colour with white text.
    const QImage img = a.grab().toImage();
    QCOMPARE(img.pixelColor(img.width() / 2, 3).rgb(), LetterAvatar::colorFor(name).rgb());
}

void UiKitTest::avatarPicture()
{
    FakeImages images;
    AvatarImageSource::set(&images);
    QImage red(64, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    red.save(&buf, "PNG");
    images.files.insert(QStringLiteral("https://cdn.example.cn/a.png"), png);

    // Two avatars with one address: one preload in the run; the picture shows.
    LetterAvatar a(QStringLiteral("小红"), 48, QStringLiteral("https://cdn.example.cn/a.png"));
    LetterAvatar b(QStringLiteral("小红"), 48, QStringLiteral("https://cdn.example.cn/a.png"));
    QCOMPARE(images.preloads, QStringList{QStringLiteral("https://cdn.example.cn/a.png")});
    QTRY_VERIFY(a.showsPicture());
    QTRY_VERIFY(b.showsPicture());
    QCOMPARE(a.grab().toImage().pixelColor(24, 24).rgb(), QColor(Qt::red).rgb());

    // A failing address falls back to the letter disc; a relative path never loads.
    LetterAvatar broken(QStringLiteral("小红"), 48, QStringLiteral("https://cdn.example.cn/missing.png"));
    QTRY_VERIFY(!broken.isLoading());
    QVERIFY(!broken.showsPicture());
    LetterAvatar relative(QStringLiteral("小红"), 48, QStringLiteral("/avatar/1.png"));
    QVERIFY(!relative.isLoading() && !relative.showsPicture());
    QCOMPARE(images.preloads.size(), 2);

    // A new address reloads; setting the same one again does nothing.
    a.setAvatar(QString());
    QVERIFY(!a.showsPicture());
    a.setAvatar(QStringLiteral("https://cdn.example.cn/a.png"));
    QTRY_VERIFY(a.showsPicture());
    QCOMPARE(images.preloads.size(), 2);
    AvatarImageSource::set(nullptr);
}

void UiKitTest::switchRows()
{
    // Clicking the switch inside a row asks once; an owner that ignores it keeps the old value.
    QList<bool> asks;
    PcSwitchRow row(QStringLiteral("消息免打扰"), false, [&asks](bool v) { asks << v; });
    row.resize(300, 46);
    row.show();
    QTest::mouseClick(&row, Qt::LeftButton, {}, row.toggle()->geometry().center());
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(asks, (QList<bool>{true, true}));
    QVERIFY(!row.toggle()->value());
    QCOMPARE(row.height(), 46);

    QList<bool> cellAsks;
    SwitchCell cell(QStringLiteral("置顶聊天"), true, [&cellAsks](bool v) { cellAsks << v; });
    cell.resize(300, 48);
    cell.show();
    QTest::mouseClick(&cell, Qt::LeftButton, {}, cell.toggle()->geometry().center());
    QTest::mouseClick(&cell, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(cellAsks, (QList<bool>{false, false}));

    // A bare switch: the knob stands where the value puts it.
    ToggleSwitch sw(false);
    QSignalSpy spy(&sw, &ToggleSwitch::toggled);
    sw.show();
    QTest::mouseClick(&sw, Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(sw.knobPosition(), 0.0);
    sw.setValue(true);
    QTRY_COMPARE(sw.knobPosition(), 1.0);
    QCOMPARE(sw.size(), QSize(44, 26));
}

void UiKitTest::dangerButton()
{
    int runs = 0;
    PcDangerButton b(QStringLiteral("删除并退出"), [&runs] { ++runs; }, 220);
    b.show();
    QCOMPARE(b.size(), QSize(220, 40));
    // Press, drag off, release: no action and no pressed look.
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(b.isDown());
    QMouseEvent move(QEvent::MouseMove, QPointF(400, 200), b.mapToGlobal(QPointF(400, 200)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(&b, &move);
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(400, 200));
    QCOMPARE(runs, 0);
    QVERIFY(!b.isDown());
    QTest::mouseClick(&b, Qt::LeftButton);
    QCOMPARE(runs, 1);
}

void UiKitTest::settingCell()
{
    int taps = 0;
    auto *content = new QLabel(QStringLiteral("自定义"));
    SettingCell cell({.title = QStringLiteral("不显示"), .onTap = [&taps] { ++taps; },
                      .trailing = new QLabel(QStringLiteral(">")), .content = content});
    cell.show();
    QVERIFY(!cell.titleLabel());
    QCOMPARE(cell.findChildren<QLabel *>().size(), 1);
    QCOMPARE(content->geometry().topLeft(), QPoint(16, 16));
    QTest::mouseClick(&cell, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(taps, 1);

    // Without an action PressHighlight shows no shade while pressed.
    PressHighlight plain(new QLabel(QStringLiteral("x")), {});
    plain.resize(60, 30);
    plain.show();
    const QImage before = plain.grab().toImage();
    QTest::mousePress(&plain, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(plain.grab().toImage(), before);
    QTest::mouseRelease(&plain, Qt::LeftButton, {}, QPoint(5, 5));
}

void UiKitTest::noticeFromGoneView()
{
    AppNavigator *n = nav();
    auto *view = new QWidget(n->currentPage());
    view->hide();
    auto task = PCNotice::showDialog(view, QStringLiteral("文件过大"));
    QVERIFY(task.isReady());
    QVERIFY(n->findChildren<QWidget *>(QStringLiteral("pc_notice")).isEmpty());
    delete view;
    QCoro::waitFor(PCNotice::showDialog(nullptr, QStringLiteral("x")));
}


JIXUN_TEST_MAIN(UiKitTest)
// Rounded corners cut from the pixels: the corners' outer pixels go, the arc is partly
// covered the same way at all four corners, everything inside the arc is untouched, and
// the pixels stay valid premultiplied colours.
void UiKitTest::paintCacheCorners()
{
    for (const qreal dpr : {1.0, 2.0}) {
        QImage img = paintcache::canvas(QSize(40, 30), dpr);
        QCOMPARE(img.size(), QSize(qRound(40 * dpr), qRound(30 * dpr)));
        img.fill(QColor(200, 40, 10));
        paintcache::roundCorners(img, 6);
        const int w = img.width(), h = img.height();
        for (const QPoint &corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
            QCOMPARE(qAlpha(img.pixel(corner)), 0);
        const int r = qRound(6 * dpr);
        // The first pixel of the top row that shows lies on the arc: partly covered, alike
        // at the four corners.
        int x = 0;
        while (x < r && qAlpha(img.pixel(x, 0)) == 0)
            ++x;
        const int a = qAlpha(img.pixel(x, 0));
        QVERIFY2(x > 0 && x < r && a > 0 && a < 255, qPrintable(QStringLiteral("%1: %2").arg(x).arg(a)));
        QCOMPARE(qAlpha(img.pixel(w - 1 - x, 0)), a);
        QCOMPARE(qAlpha(img.pixel(x, h - 1)), a);
        QCOMPARE(qAlpha(img.pixel(w - 1 - x, h - 1)), a);
        // Off the corners nothing changes.
        QCOMPARE(img.pixel(r, 0), QColor(200, 40, 10).rgba());
        QCOMPARE(img.pixel(w / 2, h / 2), QColor(200, 40, 10).rgba());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb px = reinterpret_cast<const QRgb *>(img.constScanLine(y))[x];
                QVERIFY(qRed(px) <= qAlpha(px) && qGreen(px) <= qAlpha(px) && qBlue(px) <= qAlpha(px));
            }
    }
    // The shade: black from 10 at the top to 60 at the bottom over white.
    QImage white = paintcache::canvas(QSize(2, 11), 1.0);
    white.fill(Qt::white);
    paintcache::shadeDown(white, 10, 60);
    QCOMPARE(QColor(white.pixel(0, 0)), QColor(245, 245, 245));
    QCOMPARE(QColor(white.pixel(1, 10)), QColor(195, 195, 195));
    QCOMPARE(qAlpha(white.pixel(0, 5)), 255);
}

// A drawing is made once per key, size and device ratio and then only copied, to the same
// pixels as drawing it directly.
void UiKitTest::paintCacheKeepsDrawings()
{
    int made = 0;
    const auto drawing = [&made](QPainter &q) {
        ++made;
        q.fillRect(QRect(2, 2, 6, 4), QColor(10, 120, 250));
    };
    QImage target(40, 40, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    {
        QPainter p(&target);
        paintcache::draw(p, QRect(10, 10, 12, 8), QStringLiteral("test|a"), drawing);
        paintcache::draw(p, QRect(20, 25, 12, 8), QStringLiteral("test|a"), drawing);
    }
    QCOMPARE(made, 1);
    QCOMPARE(QColor(target.pixel(12, 12)), QColor(10, 120, 250));
    QCOMPARE(QColor(target.pixel(22, 27)), QColor(10, 120, 250));
    QCOMPARE(QColor(target.pixel(11, 11)), QColor(Qt::white)); // the canvas is transparent around it
    {
        QPainter p(&target);
        paintcache::draw(p, QRect(0, 0, 13, 8), QStringLiteral("test|a"), drawing); // another size
        paintcache::draw(p, QRect(0, 0, 12, 8), QStringLiteral("test|b"), drawing); // another key
        paintcache::draw(p, QRect(0, 0, 0, 8), QStringLiteral("test|c"), drawing);  // nothing to draw
    }
    QCOMPARE(made, 3);
}

#include "ui_kit_test.moc"
