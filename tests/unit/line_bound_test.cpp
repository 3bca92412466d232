// Every single-line field of both interfaces takes a long paste up to its bound (its
// own limit when it has one), says once that the rest was cut, and keeps taking what is typed
// after it, where Qt's own cap (32 767 UTF-16 units) dropped the rest and every key after it.
#include "chat_store_fixture.h"

#include "features_desktop/root/desktop_second_column_header.h"
#include "features_desktop/root/global_search.h"
#include "utils/graphemes.h"
#include "widgets/app_navigator.h"
#include "widgets/field_paste.h"
#include "widgets/grapheme_limit.h"
#include "widgets/mobile_search_bar.h"
#include "widgets/mobile_text_field.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace chattest;

namespace {

// 40 005 characters in 53 339 UTF-16 units (an emoji takes two), ending in "END".
QString longText() { return QStringLiteral("字😀a").repeated(13334) + QStringLiteral("END"); }

QStringList toastsOn(AppNavigator *nav)
{
    QStringList out;
    for (const QWidget *t : nav->findChildren<QWidget *>(QStringLiteral("TopToast"), Qt::FindDirectChildrenOnly))
        out << t->accessibleName();
    return out;
}

} // namespace

class LineBoundTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        fieldpaste::install(); // as the main window does
    }
    void init() { reset(); }

    void aLongTextIsCutOnceAndTypingGoesOn_data();
    void aLongTextIsCutOnceAndTypingGoesOn();
};

void LineBoundTest::aLongTextIsCutOnceAndTypingGoesOn_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("bound");
    QTest::newRow("desktop global search") << "global search" << fieldpaste::kLineBound;
    QTest::newRow("phone search bar") << "search bar" << fieldpaste::kLineBound;
    QTest::newRow("phone form field") << "form field" << fieldpaste::kLineBound;
    QTest::newRow("line of 20 characters") << "line of 20" << 20;
    QTest::newRow("plain line") << "line" << fieldpaste::kLineBound;
}

void LineBoundTest::aLongTextIsCutOnceAndTypingGoesOn()
{
    QFETCH(QString, field);
    QFETCH(int, bound);
    AppNavigator nav;
    nav.resize(900, 700);
    auto *page = new QWidget();
    auto *column = new QVBoxLayout(page);
    QLineEdit *line = nullptr;
    if (field == QLatin1String("global search")) {
        auto *header = new DesktopSecondColumnHeader(page);
        column->addWidget(header);
        line = header->field();
    } else if (field == QLatin1String("search bar")) {
        auto *bar = new MobileSearchBar(QStringLiteral("搜索"), true, page);
        column->addWidget(bar);
        line = bar->edit();
    } else if (field == QLatin1String("form field")) {
        auto *form = new MobileTextField(QPixmap(), QStringLiteral("昵称"), MobileTextField::Style{}, page);
        column->addWidget(form);
        line = form->edit();
    } else {
        line = new QLineEdit(page);
        if (field.endsWith(QLatin1String("20")))
            graphemelimit::attach(line, 20);
        column->addWidget(line);
    }
    column->addStretch(1);
    nav.push(page);
    nav.show();
    QVERIFY(QTest::qWaitForWindowExposed(&nav));
    line->setFocus();

    const QString text = longText();
    QApplication::clipboard()->setText(text);
    QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
    const QString kept = graphemes::left(text, bound);
    QTRY_COMPARE(line->text().size(), kept.size());
    QCOMPARE(line->text(), kept);
    const QStringList said{QStringLiteral("最多%1个字，超出的部分已截断").arg(bound)};
    QCOMPARE(toastsOn(&nav), said);

    // What is typed next goes in (a field of its own limit, full, keeps it), and nothing more is said.
    QTest::keyClicks(line, QStringLiteral("Z"));
    QCOMPARE(line->text(), bound == fieldpaste::kLineBound ? kept + u'Z' : kept);
    QCOMPARE(toastsOn(&nav), said);
    if (field != QLatin1String("global search"))
        return;
    // The search finds nothing and says so in one line that shows how the query ends.
    auto *header = page->findChild<DesktopSecondColumnHeader *>();
    QLabel *none = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(header->panel() && (none = header->panel()->findChild<QLabel *>(QStringLiteral("SearchNoResult")))
                                 && none->width() > 0,
                             10000);
    QTRY_VERIFY(none->text().endsWith(QStringLiteral("😀Z」相关结果")));
    QVERIFY(none->text().startsWith(QStringLiteral("未找到「字😀a")));
    QVERIFY(none->fontMetrics().horizontalAdvance(none->text()) <= none->contentsRect().width());
    // As drawn, it keeps clear of the card's sides, for a query of letters and Chinese too:
    // nothing of it within 8 px of either side.
    line->setText(QStringLiteral("找").repeated(200) + QStringLiteral("xyz").repeated(100));
    QTRY_VERIFY((none = header->panel() ? header->panel()->findChild<QLabel *>(QStringLiteral("SearchNoResult")) : nullptr)
                && none->isVisible() && none->text().endsWith(QStringLiteral("xyz」相关结果")));
    QWidget *panel = header->panel();
    const QImage shot = panel->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    const QRect card = panel->rect().marginsRemoved(SearchPanel::kShadow);
    int inked = 0;
    for (int y = card.top() + 9; y < card.bottom() - 8; ++y)
        for (int x = 1; x < 8; ++x)
            for (const int at : {card.left() + x, card.right() - x})
                inked += shot.pixelColor(QPointF(at * dpr, y * dpr).toPoint()).lightness() < 235;
    QVERIFY2(inked == 0, qPrintable(QStringLiteral("%1 pixels of the line at the card's sides").arg(inked)));
}

JIXUN_TEST_MAIN(LineBoundTest)
#include "line_bound_test.moc"
