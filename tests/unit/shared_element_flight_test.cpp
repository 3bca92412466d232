// The flight of a picture between a tagged spot and a viewer: finding spots by tag (only
// shown ones, forgotten when their widget goes), the crop and fit geometry, and the flight's
// first and last frames, turning back and taps taken while it flies.
#include "test_support.h"

#include "widgets/shared_element_flight.h"

#include <QPushButton>
#include <QSignalSpy>

// Tests the registry that maps tags to on-screen spots, then the two scaling functions, then the
// animated overlay that uses such rectangles. The registry is shared static state, so its tests
// compare entry counts with a count taken earlier and rely on entries going away with their
// widgets. The geometry is checked from a data table, and the flight test feeds the same fitting
// function into its end frame. In the flight test each step starts from the state the previous one
// left, so its order matters.
class SharedElementFlightTest : public QObject
{
    Q_OBJECT
private slots:
    void registryFindsShownSpotsOnly()
    {
        QWidget window;
        window.resize(400, 800);
        auto *column = new QWidget(&window);
        column->setGeometry(0, 50, 400, 700);
        auto *cell = new QWidget(column);
        cell->setGeometry(20, 30, 100, 100);
        SharedElements::registerTag(cell, QStringLiteral("g_0"), 6);
        // A painted list answers for its cells; one of them lies outside the list.
        SharedElements::registerProvider(column, [](const QString &tag) -> std::optional<SharedElementSpot> {
            // The provider answers in the coordinates of the widget it was registered with, here
            // the column, and find() turns that into window coordinates. The second value is
            // hasPicture, the third the corner radius.
            if (tag == QLatin1String("p_1"))
                return SharedElementSpot{QRect(200, 10, 50, 50), false, 6};
            // The column is 700 high, so a spot starting at y 900 lies wholly below it. It must
            // count as not shown even though the provider returned it.
            if (tag == QLatin1String("p_off"))
                return SharedElementSpot{QRect(0, 900, 50, 50), true, 6};
            return std::nullopt;
        });
        // Counted after both registrations, so the later checks are differences and hold whatever
        // else the registry already contains.
        const int registered = SharedElements::count();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const auto hit = SharedElements::find(QStringLiteral("g_0"));
        QVERIFY(hit);
        // The cell sits at (20, 30) in a column placed at (0, 50), which gives (20, 80) in the
        // window.
        QCOMPARE(hit->rect, QRect(20, 80, 100, 100)); // in the window
        QCOMPARE(hit->window.data(), &window);
        QCOMPARE(hit->radius, 6.0);
        const auto painted = SharedElements::find(QStringLiteral("p_1"));
        QVERIFY(painted && !painted->hasPicture);
        // The provider's (200, 10) moves down by the column's 50 to y 60.
        QCOMPARE(painted->rect, QRect(200, 60, 50, 50));
        QVERIFY(!SharedElements::find(QStringLiteral("p_off")));
        QVERIFY(!SharedElements::find(QStringLiteral("missing")));
        QVERIFY(!SharedElements::find(QStringLiteral("g_1")));

        // Hidden: not found; shown again: found.
        cell->hide();
        QVERIFY(!SharedElements::find(QStringLiteral("g_0")));
        cell->show();
        QVERIFY(SharedElements::find(QStringLiteral("g_0")));
        // A hidden ancestor hides it too.
        column->hide();
        QVERIFY(!SharedElements::find(QStringLiteral("g_0")));
        // Shown again before the removal checks, since a hidden column would make both lookups
        // fail whether or not the entries were gone.
        column->show();

        // Destroyed: forgotten, and a lookup does not touch it.
        delete cell;
        QCOMPARE(SharedElements::count(), registered - 1);
        QVERIFY(!SharedElements::find(QStringLiteral("g_0")));
        // Unregistering drops the entry while the widget still lives and shows, so the failed
        // lookup below comes from the registry and not from visibility.
        SharedElements::unregister(column);
        QCOMPARE(SharedElements::count(), registered - 2);
        QVERIFY(!SharedElements::find(QStringLiteral("p_1")));
    }

    void latestRegistrationWins()
    {
        QWidget window;
        window.resize(400, 400);
        auto *a = new QWidget(&window);
        a->setGeometry(0, 0, 10, 10);
        auto *b = new QWidget(&window);
        b->setGeometry(100, 100, 10, 10);
        SharedElements::registerTag(a, QStringLiteral("t_0"));
        SharedElements::registerTag(b, QStringLiteral("t_0"));
        window.show();
        QCOMPARE(SharedElements::find(QStringLiteral("t_0"))->rect.topLeft(), QPoint(100, 100));
        // Hiding the newer widget brings the older one back: a second registration under a tag
        // takes precedence but does not replace the first.
        b->hide();
        QCOMPARE(SharedElements::find(QStringLiteral("t_0"))->rect.topLeft(), QPoint(0, 0));
    }

    void cropAndFitGeometry_data()
    {
        QTest::addColumn<QSizeF>("picture");
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QRectF>("fitted");
        QTest::addColumn<QRectF>("covering");
        // Fitting uses the smaller scale, 390/300 = 1.3, giving 390 by 260 with (844 - 260) / 2 =
        // 292 above. Covering uses the larger, 844/200 = 4.22, giving 1266 by 844 with (390 -
        // 1266) / 2 = -438 at the left.
        QTest::newRow("wide in a phone") << QSizeF(300, 200) << QRectF(0, 0, 390, 844) << QRectF(0, 292, 390, 260)
                                         << QRectF(-438, 0, 1266, 844);
        // Here the height limits the fit: 844/4000 = 0.211 makes it 211 wide, centred at 89.5.
        // Covering scales by 0.39 to 1560 high, so 358 hangs over at top and bottom.
        QTest::newRow("tall in a phone") << QSizeF(1000, 4000) << QRectF(0, 0, 390, 844) << QRectF(89.5, 0, 211, 844)
                                         << QRectF(0, -358, 390, 1560);
        // The box does not start at the origin, so its offset must be carried: covering is 150
        // wide and starts at 10 - 25 = -15.
        QTest::newRow("wide in a cell") << QSizeF(300, 200) << QRectF(10, 10, 100, 100) << QRectF(10, 26.6667, 100, 66.6667)
                                        << QRectF(-15, 10, 150, 100);
        // A size without area has no scale to compute, so both functions must return an empty
        // rectangle.
        QTest::newRow("empty picture") << QSizeF() << QRectF(0, 0, 100, 100) << QRectF() << QRectF();
    }
    void cropAndFitGeometry()
    {
        QFETCH(QSizeF, picture);
        QFETCH(QRectF, box);
        QFETCH(QRectF, fitted);
        QFETCH(QRectF, covering);
        // Compares with a tolerance of 0.01 because the table holds rounded values such as
        // 26.6667.
        const auto near = [](const QRectF &a, const QRectF &b) {
            return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01 && std::abs(a.width() - b.width()) < 0.01 &&
                   std::abs(a.height() - b.height()) < 0.01;
        };
        QVERIFY2(near(fittedRect(picture, box), fitted), qPrintable(QDebug::toString(fittedRect(picture, box))));
        QVERIFY2(near(coveringRect(picture, box), covering), qPrintable(QDebug::toString(coveringRect(picture, box))));
    }

    void flightRunsFromCellToPageAndTurnsBack()
    {
        QWidget host;
        host.resize(390, 844);
        auto *underneath = new QPushButton(QStringLiteral("x"), &host);
        underneath->setGeometry(0, 0, 390, 844);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto *flight = new SharedElementFlight(&host);
        QVERIFY(flight->isHidden());
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::red);

        const QRectF cell(20, 100, 100, 100);
        const FlightFrame from = SharedElementFlight::cellFrame(cell, picture.size());
        const FlightFrame to = SharedElementFlight::pageFrame(fittedRect(picture.size(), host.rect()), host.rect());
        // Cropped to fill the rounded cell over no backdrop; fitted, square and over black.
        QCOMPARE(from.clip, cell);
        // Covering a 100 square with a 3:2 picture makes it 150 wide, so it starts 25 left of the
        // cell at x -5 while the clip stays the cell.
        QCOMPARE(from.picture, QRectF(-5, 100, 150, 100));
        QCOMPARE(from.radius, 6.0);
        QCOMPARE(from.backdrop, 0.0);
        QCOMPARE(to.clip, QRectF(0, 292, 390, 260));
        QCOMPARE(to.picture, to.clip);
        QCOMPARE(to.radius, 0.0);
        QCOMPARE(to.backdrop, 1.0);
        // A zoomed picture is seen only inside the viewer.
        QCOMPARE(SharedElementFlight::pageFrame(QRectF(-100, 100, 590, 400), host.rect()).clip, QRectF(0, 100, 390, 400));

        QSignalSpy landed(flight, &SharedElementFlight::landed);
        flight->fly(picture, from, to, SharedElementFlight::Direction::In);
        // Read before the event loop runs again, so the flight must already stand on its first
        // frame when fly() returns.
        QCOMPARE(flight->current(), from);
        QVERIFY(flight->isFlying() && flight->isVisible());
        QCOMPARE(flight->geometry(), host.rect());
        // A tap during the flight reaches nothing underneath.
        QSignalSpy clicked(underneath, &QPushButton::clicked);
        QTest::mouseClick(flight, Qt::LeftButton, {}, QPoint(200, 400));
        QCOMPARE(clicked.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(landed.count(), 1, 5000);
        QCOMPARE(landed[0][0].value<SharedElementFlight::Direction>(), SharedElementFlight::Direction::In);
        QCOMPARE(flight->current(), to);
        // The easing is monotone from 0 to 1.
        const QEasingCurve c = SharedElementFlight::curve();
        QCOMPARE(c.valueForProgress(0), 0.0);
        QCOMPARE(c.valueForProgress(1), 1.0);
        // Past the halfway point at half the time, so the movement is quicker early on.
        QVERIFY(c.valueForProgress(0.5) > 0.5);

        // Turned around part-way, it lands on the new target from where it was.
        landed.clear();
        flight->fly(picture, from, to, SharedElementFlight::Direction::In);
        // Waits until the flight has visibly started; the frame is then copied, and the strict
        // backdrop bounds confirm it is neither at the start nor landed.
        QTRY_VERIFY(flight->progress() > 0.1);
        const FlightFrame there = flight->current();
        QVERIFY(there.backdrop > 0 && there.backdrop < 1);
        flight->turnBack(from);
        QCOMPARE(flight->direction(), SharedElementFlight::Direction::Out);
        // Turning back must not jump: the current frame becomes the new start, and no events are
        // processed between the copy and this comparison.
        QCOMPARE(flight->current(), there);
        QTRY_COMPARE_WITH_TIMEOUT(landed.count(), 1, 5000);
        QCOMPARE(landed[0][0].value<SharedElementFlight::Direction>(), SharedElementFlight::Direction::Out);
        QCOMPARE(flight->current(), from);

        // The host resizing resizes the flight.
        host.resize(500, 600);
        QCOMPARE(flight->geometry(), QRect(0, 0, 500, 600));
    }
};

JIXUN_TEST_MAIN(SharedElementFlightTest)
#include "shared_element_flight_test.moc"
