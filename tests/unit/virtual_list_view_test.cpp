// The virtual list: only visible rows are painted, heights are measured once per key,
// jumps place a row 80 px below the top or at the bottom, clicks reach their row; with its
// options, rows are measured only when seen and keep their place by key.
#include "test_support.h"

#include "widgets/virtual_list_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

namespace {

struct Rows : VirtualListDelegate
{
    QStringList keys;
    QHash<QString, int> heights;
    int measured = 0;
    QList<int> painted;
    QList<QPair<int, QPoint>> clicks;
    int rowCount() const override { return int(keys.size()); }
    mutable int keyReads = 0;
    QString rowKey(int row) const override
    {
        ++keyReads;
        return keys[row];
    }
    int measureRow(int row, int) override
    {
        ++measured;
        return heights.value(keys[row], 40);
    }
    void paintRow(QPainter &, int row, const QRect &) override { painted.append(row); }
    bool rowMouseEvent(int row, QMouseEvent *e, const QPoint &local) override
    {
        if (e->type() == QEvent::MouseButtonRelease)
            clicks.append({row, local});
        return true;
    }
};

Rows makeRows(int n)
{
    Rows r;
    for (int i = 0; i < n; ++i) {
        r.keys << QStringLiteral("k%1").arg(i);
        r.heights.insert(r.keys.last(), 30 + (i % 3) * 20); // 30, 50, 70
    }
    return r;
}

// A 300 x 400 view over the rows, shown.
bool showOn(VirtualListView &view, Rows &rows)
{
    view.resize(300, 400);
    view.setDelegate(&rows);
    view.show();
    return QTest::qWaitForWindowExposed(&view);
}

} // namespace

class VirtualListViewTest : public QObject
{
    Q_OBJECT
private slots:
    void paintsOnlyVisibleRows();
    void heightsCachedByKey();
    void spliceTouchesOnlyNewRows();
    void jumpPlacement();
    void clicksReachTheirRow();
    void lazyRowsMeasuredWhenSeen();
    void scrollingUpIntoUnseenRowsDoesNotJump();
    void rowsKeepTheirPlaceByKey();
    void visibleRowsReported();
    void endStaysWhileHeightsSettle_data();
    void endStaysWhileHeightsSettle();
};

void VirtualListViewTest::paintsOnlyVisibleRows()
{
    Rows rows = makeRows(10000);
    VirtualListView view;
    QVERIFY(showOn(view, rows));
    QCOMPARE(view.contentHeight(), 3333 * 150 + 30);
    rows.painted.clear();
    view.jumpToOffset(200000);
    view.viewport()->repaint();
    QVERIFY(!rows.painted.isEmpty());
    QVERIFY(rows.painted.size() < 20);
    const auto [first, last] = view.visibleRange();
    QVERIFY(first <= rows.painted.first() && rows.painted.last() <= last);
    QCOMPARE(view.rowAt(0), first);
    QVERIFY(view.rowTop(first) <= 200000 && view.rowTop(first) + view.rowHeight(first) > 200000);
}

void VirtualListViewTest::heightsCachedByKey()
{
    Rows rows = makeRows(100);
    VirtualListView view;
    view.resize(300, 400);
    view.setDelegate(&rows);
    const int first = rows.measured;
    QCOMPARE(first, 100);
    // Thirty older rows put in front: only they are measured.
    QStringList older;
    for (int i = 0; i < 30; ++i)
        older << QStringLiteral("old%1").arg(i);
    rows.keys = older + rows.keys;
    view.reload();
    QCOMPARE(rows.measured, first + 30);
    QCOMPARE(view.rowTop(30), 30 * 40);
    // A changed key is measured again.
    rows.keys[50] = QStringLiteral("changed");
    view.reload();
    QCOMPARE(rows.measured, first + 31);
}

void VirtualListViewTest::spliceTouchesOnlyNewRows()
{
    Rows rows = makeRows(5000);
    VirtualListView view;
    QVERIFY(showOn(view, rows));
    view.jumpToOffset(1000);
    const int height = view.contentHeight();
    rows.keyReads = rows.measured = 0;
    // An older page in front: its rows alone are read; the pixels of the view stay put
    // (keeping the anchor is the caller's part).
    QStringList older;
    for (int i = 0; i < 30; ++i)
        older << QStringLiteral("old%1").arg(i);
    rows.keys = older + rows.keys;
    view.insertRows(0, 30);
    QCOMPARE(rows.keyReads, 30);
    QCOMPARE(rows.measured, 30);
    QCOMPARE(view.rowCount(), 5030);
    QCOMPARE(view.contentHeight(), height + 30 * 40);
    QCOMPARE(view.rowTop(30), 30 * 40);
    QCOMPARE(view.offset(), 1000.0);
    // Appends, a removal in the middle and a changed row end where a full reload would.
    rows.keys << QStringLiteral("new0") << QStringLiteral("new1");
    view.insertRows(5030, 2);
    rows.keys.remove(100, 7);
    view.removeRows(100, 7);
    rows.heights.insert(QStringLiteral("tall"), 300);
    rows.keys[200] = QStringLiteral("tall");
    view.refreshRows(200, 1);
    QCOMPARE(rows.keyReads, 30 + 2 + 1);
    VirtualListView fresh;
    QVERIFY(showOn(fresh, rows));
    QCOMPARE(view.rowCount(), fresh.rowCount());
    for (int i = 0; i <= view.rowCount(); i += 97)
        QCOMPARE(view.rowTop(i), fresh.rowTop(i));
    QCOMPARE(view.contentHeight(), fresh.contentHeight());
}

void VirtualListViewTest::jumpPlacement()
{
    Rows rows = makeRows(500);
    VirtualListView view;
    QVERIFY(showOn(view, rows));
    QVERIFY(view.hasClients());
    QVERIFY(view.jumpToIndex(200, 80));
    QCOMPARE(view.rowRect(200).top(), 80);
    QVERIFY(view.jumpToIndex(499, std::nullopt));
    QCOMPARE(view.rowRect(499).bottom() + 1, view.viewport()->height());
    QCOMPARE(view.offset(), view.maxExtent());
    QVERIFY(!view.jumpToIndex(500, 80));
    bool done = false;
    view.animateToIndex(100, 80, 30, [&done](bool ok) { done = ok; });
    QTRY_VERIFY(done);
    QCOMPARE(view.rowRect(100).top(), 80);
}

void VirtualListViewTest::clicksReachTheirRow()
{
    Rows rows = makeRows(50);
    VirtualListView view;
    QVERIFY(showOn(view, rows));
    view.jumpToIndex(10, 0);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    QCOMPARE(rows.clicks.size(), 1);
    QCOMPARE(rows.clicks[0].first, 10);
    QCOMPARE(rows.clicks[0].second, QPoint(20, 5));
}

namespace {

VirtualListOptions lazyOptions()
{
    VirtualListOptions o;
    o.estimatedRowHeight = 50;
    o.keepPlaceByKey = true;
    return o;
}

} // namespace

void VirtualListViewTest::lazyRowsMeasuredWhenSeen()
{
    Rows rows = makeRows(10000);
    VirtualListView view;
    view.setOptions(lazyOptions());
    QVERIFY(showOn(view, rows));
    // Only what is in view is measured; the rest counts 50 px.
    QVERIFY(rows.measured < 20);
    QVERIFY(view.isRowMeasured(0) && !view.isRowMeasured(5000));
    QCOMPARE(view.rowHeight(5000), 50);
    // Jumps land exactly where asked: the rows they show are measured first.
    rows.measured = 0;
    QVERIFY(view.jumpToIndex(9999, std::nullopt));
    QCOMPARE(view.rowRect(9999).bottom() + 1, view.viewport()->height());
    QCOMPARE(view.offset(), view.maxExtent());
    QVERIFY(view.jumpToIndex(4000, 80));
    QCOMPARE(view.rowRect(4000).top(), 80);
    bool done = false;
    view.animateToIndex(7000, 80, 30, [&done](bool ok) { done = ok; });
    QTRY_VERIFY(done);
    QCOMPARE(view.rowRect(7000).top(), 80);
    QVERIFY(rows.measured < 120);
    // A width change measures only the rows in view again.
    rows.measured = 0;
    view.resize(280, 400);
    QTRY_VERIFY(view.viewport()->width() < 300);
    QVERIFY(rows.measured > 0 && rows.measured < 20);
}

void VirtualListViewTest::scrollingUpIntoUnseenRowsDoesNotJump()
{
    Rows rows = makeRows(3000);
    VirtualListView view;
    view.setOptions(lazyOptions());
    QVERIFY(showOn(view, rows));
    view.jumpToIndex(2999, std::nullopt);
    // Each step up moves what is on screen by exactly the step, though the rows coming in
    // from above are taller or shorter than guessed.
    for (int step = 0; step < 60; ++step) {
        const int row = view.rowAt(200);
        const int before = view.rowRect(row).top();
        QWheelEvent wheel(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &wheel);
        QCOMPARE(view.rowRect(row).top() - before, 60);
    }
    QVERIFY(view.isRowMeasured(view.rowAt(0)));
}

void VirtualListViewTest::rowsKeepTheirPlaceByKey()
{
    Rows rows = makeRows(200);
    VirtualListView view;
    view.setOptions(lazyOptions());
    QVERIFY(showOn(view, rows));
    view.jumpToIndex(150, 30);
    const int top = view.rowAt(0);
    const QString key = rows.keys[top];
    const int y = view.rowRect(top).top();
    // Older rows in front, rows removed above, a row above changed: the row stays.
    QStringList older;
    for (int i = 0; i < 40; ++i)
        older << QStringLiteral("old%1").arg(i);
    rows.keys = older + rows.keys;
    view.insertRows(0, 40);
    QCOMPARE(view.rowRect(int(rows.keys.indexOf(key))).top(), y);
    rows.keys.remove(10, 5);
    view.removeRows(10, 5);
    QCOMPARE(view.rowRect(int(rows.keys.indexOf(key))).top(), y);
    rows.heights.insert(QStringLiteral("tall"), 300);
    rows.keys[100] = QStringLiteral("tall");
    view.refreshRows(100, 1);
    QCOMPARE(view.rowRect(int(rows.keys.indexOf(key))).top(), y);
    rows.keys = older + rows.keys.mid(40);
    view.reload();
    QCOMPARE(view.rowRect(int(rows.keys.indexOf(key))).top(), y);
}

void VirtualListViewTest::visibleRowsReported()
{
    Rows rows = makeRows(100);
    VirtualListView view;
    QSignalSpy changed(&view, &VirtualListView::visibleRowsChanged);
    QVERIFY(showOn(view, rows));
    QVERIFY(!changed.isEmpty());
    changed.clear();
    view.jumpToOffset(95);
    QCOMPARE(changed.size(), 1);
    const QVector<VisibleRow> seen = view.visibleRows();
    const auto [first, last] = view.visibleRange();
    QCOMPARE(seen.first().row, first);
    QCOMPARE(seen.last().row, last);
    QVERIFY(seen.first().top <= 0 && seen.last().bottom >= view.viewport()->height());
    for (int i = 1; i < seen.size(); ++i)
        QCOMPARE(seen[i].top, seen[i - 1].bottom);
    QCOMPARE(seen.first().top, view.rowTop(first) - 95);
    // Nothing moved, nothing told.
    view.jumpToOffset(95);
    QCOMPARE(changed.size(), 1);
}

// A chat list at its end keeps its newest row at the bottom of the view when the heights of
// the rows there are known only later: a picture whose size arrives once it loaded, rows
// measured only as they are first laid out.
void VirtualListViewTest::endStaysWhileHeightsSettle_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("scrolledThere"); // else the newest row's picture grows
    QTest::newRow("picture at the end of a long list") << 100 << false;
    QTest::newRow("picture at the end of a list that fitted") << 5 << false;
    QTest::newRow("end reached over rows not measured yet") << 100 << true;
}

void VirtualListViewTest::endStaysWhileHeightsSettle()
{
    QFETCH(int, count);
    QFETCH(bool, scrolledThere);
    Rows rows = makeRows(count);
    // Every fourth row of a long list a picture, far taller than the 50 px guess.
    for (int i = 0; count > 10 && i < count; i += 4)
        rows.heights.insert(rows.keys[i], 260);
    VirtualListView view;
    VirtualListOptions options = lazyOptions();
    options.keepEnd = true;
    view.setOptions(options);
    QVERIFY(showOn(view, rows));
    const int last = count - 1;
    QCOMPARE(view.maxExtent() > 0, count > 10);
    if (scrolledThere) {
        view.jumpToOffset(view.maxExtent());
    } else {
        QVERIFY(view.jumpToIndex(last, std::nullopt));
        QCOMPARE(view.offset(), view.maxExtent());
        rows.keys[last] += QStringLiteral("|loaded");
        rows.heights.insert(rows.keys[last], 300);
        view.refreshRows(last, 1);
    }
    view.viewport()->repaint();
    QVERIFY(view.maxExtent() > 0);
    QCOMPARE(view.offset(), view.maxExtent());
    QCOMPARE(view.rowRect(last).bottom() + 1, view.viewport()->height());
    QCOMPARE(view.lastRowMostlyShown(), last);
}

JIXUN_TEST_MAIN(VirtualListViewTest)
#include "virtual_list_view_test.moc"
