// The desktop emoji and sticker panel: the tab that scrolling selects, the order in which
// picks are reported and remembered, the two modes and what each loads.
#include "chat_store_fixture.h"

#include "core/emoji/emoji_config.h"
#include "core/sticker/sticker_config_mock.h"
#include "features_desktop/chat/pc_emoji_panel.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace chattest;

class PcEmojiPanelTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { start(); }
    void init()
    {
        reset();
        EmojiConfig::resetRecent();
    }

    void layout();
    void band_data();
    void band();
    void recentOrder();
    void modes();

private:
    // The panel as the input's card holds it: 378 x 298 inside the card's border.
    static std::unique_ptr<PcEmojiPanel> shownPanel(int height = 298)
    {
        auto panel = std::make_unique<PcEmojiPanel>();
        panel->resize(378, height);
        panel->show();
        if (!QTest::qWaitForWindowExposed(panel.get()))
            return nullptr;
        return panel;
    }
    static void clickEmoji(PcEmojiPanel *panel, int section, int item)
    {
        PcEmojiList *list = panel->emojiList();
        const QRect cell = list->cellRect(section, item).toRect();
        panel->emojiBody()->ensureVisible(cell.center().x(), cell.center().y(), 0, 50);
        QTest::mouseClick(list, Qt::LeftButton, {}, cell.center());
    }
};

void PcEmojiPanelTest::layout()
{
    auto panel = shownPanel();
    QVERIFY(panel);
    // Opens in emoji mode on the first tab, one 32 x 32 tab per category.
    QVERIFY(!panel->stickerMode() && panel->emojiModeButton()->isChecked());
    QCOMPARE(panel->emojiTab(), 0);
    QCOMPARE(panel->tabButtons().size(), EmojiConfig::kTabCount);
    QCOMPARE(panel->tabButtons().first()->size(), QSize(32, 32));
    QVERIFY(panel->tabButtons().first()->isChecked());
    // 40 + 1 + body + 1 + 40.
    QCOMPARE(panel->emojiBody()->height(), 298 - 2 * 40 - 2);
    // Nine cells and eight 4 px gaps fill the row inside the 8 px margins, at any width.
    PcEmojiList *list = panel->emojiList();
    const int w = list->width();
    QVERIFY(w >= 378 - 8);
    QCOMPARE(list->cellRect(1, 0).left(), 8.0);
    QVERIFY(qAbs(list->cellRect(1, 8).right() - (w - 8)) < 0.01);
    QCOMPARE(list->cellRect(1, 9).top(), list->cellRect(1, 0).top() + 36 + 4);
    panel->resize(300, 298);
    QTRY_VERIFY(list->width() < w);
    QVERIFY(qAbs(list->cellRect(1, 8).right() - (list->width() - 8)) < 0.01);
    // The recent section has no room until a pick, but keeps its tab.
    const auto recent = list->sectionSpan(0);
    QCOMPARE(recent.first, recent.second);
    // Headers: the category's title (a missing one reads "分类 N", N = index + 1).
    QCOMPARE(list->title(1), QStringLiteral("表情"));
    // Sticker mode: a tab per pack with its name, five cells of 78 px to a row.
    QTest::mouseClick(panel->stickerModeButton(), Qt::LeftButton);
    QCOMPARE(panel->tabButtons().size(), int(StickerConfigMock::packs().size()));
    QCOMPARE(panel->tabButtons().first()->text(), StickerConfigMock::packs().first().name);
    const QList<PcStickerTile *> tiles = panel->stickerList()->tiles();
    QVERIFY(tiles.size() > 6);
    QCOMPARE(tiles.at(1)->height(), 78);
    QCOMPARE(tiles.at(2)->geometry().top(), tiles.at(1)->geometry().top()); // tiles 0 … 4: the first row
    QCOMPARE(tiles.at(6)->geometry().top(), tiles.at(1)->geometry().top() + 78 + 6);
}

using Scroll = std::function<int(PcEmojiList *, int viewHeight)>;
Q_DECLARE_METATYPE(Scroll)

void PcEmojiPanelTest::band_data()
{
    QTest::addColumn<Scroll>("scroll");
    QTest::addColumn<int>("tab");
    // The band runs from 15 % to 35 % of the list's height; the first section in it wins.
    QTest::newRow("top: the empty recent section never counts")
        << Scroll([](PcEmojiList *, int) { return 0; }) << 1;
    QTest::newRow("third section's top at 15 %: the second ended on the edge")
        << Scroll([](PcEmojiList *l, int h) { return l->sectionSpan(2).first - int(std::floor(0.15 * h)); }) << 2;
    QTest::newRow("the second ends 1 px below 15 %: still the second")
        << Scroll([](PcEmojiList *l, int h) { return l->sectionSpan(2).first - int(std::floor(0.15 * h)) - 1; }) << 1;
}

void PcEmojiPanelTest::band()
{
    QFETCH(Scroll, scroll);
    QFETCH(int, tab);
    auto panel = shownPanel();
    QVERIFY(panel);
    QScrollBar *bar = panel->emojiBody()->verticalScrollBar();
    bar->setValue(bar->maximum());
    bar->setValue(scroll(panel->emojiList(), panel->emojiBody()->viewport()->height()));
    QCOMPARE(panel->emojiTab(), tab);
    QVERIFY(panel->tabButtons().at(tab)->isChecked());
}

void PcEmojiPanelTest::recentOrder()
{
    auto panel = shownPanel();
    QVERIFY(panel);
    PcEmojiList *list = panel->emojiList();
    const QStringList smileys = list->items(1);
    // The callback hears of a pick before the recent list does.
    QStringList heard;
    QStringList recentWhenHeard;
    panel->onEmojiSelected = [&](const QString &e) {
        heard << e;
        recentWhenHeard << EmojiConfig::recentEmojis().value(0);
    };
    clickEmoji(panel.get(), 1, 0);
    clickEmoji(panel.get(), 1, 1);
    clickEmoji(panel.get(), 1, 0);
    QCOMPARE(heard, (QStringList{smileys[0], smileys[1], smileys[0]}));
    QCOMPARE(recentWhenHeard, (QStringList{QString(), smileys[0], smileys[1]}));
    QCOMPARE(EmojiConfig::recentEmojis(), (QStringList{smileys[0], smileys[1]}));
    // The cells stay where they are until the panel is shown again.
    QVERIFY(list->items(0).isEmpty());
    panel->rebuildEmoji();
    QCOMPARE(list->items(0), (QStringList{smileys[0], smileys[1]}));
    QVERIFY(list->sectionSpan(0).second > list->sectionSpan(0).first);
    // A click on the recent tab scrolls back to it (its top at the list's top) and keeps it.
    QScrollBar *bar = panel->emojiBody()->verticalScrollBar();
    bar->setValue(list->sectionSpan(4).first);
    QCOMPARE(panel->emojiTab(), 4);
    panel->tapEmojiTab(0);
    QCOMPARE(panel->emojiTab(), 0);
    QTRY_COMPARE(bar->value(), list->sectionSpan(0).first);
    QTest::qWait(PcEmojiPanel::ScrollMs);
    QCOMPARE(panel->emojiTab(), 0);
}

void PcEmojiPanelTest::modes()
{
    // Tall enough that the last categories cannot reach the top.
    auto panel = shownPanel(640);
    QVERIFY(panel);
    QScrollBar *emojiBar = panel->emojiBody()->verticalScrollBar();
    // The last tab scrolls to the end; the band then picks an earlier category.
    panel->tapEmojiTab(EmojiConfig::kTabCount - 1);
    QCOMPARE(panel->emojiTab(), EmojiConfig::kTabCount - 1);
    QTRY_COMPARE(emojiBar->value(), emojiBar->maximum());
    QTRY_VERIFY(panel->emojiTab() < EmojiConfig::kTabCount - 1);
    const int emojiTab = panel->emojiTab();
    // Emoji mode loads no sticker pictures.
    const QList<PcStickerTile *> tiles = panel->stickerList()->tiles();
    QTest::qWait(30);
    for (PcStickerTile *t : tiles)
        QVERIFY(!t->isActive() && t->requestedSource().isEmpty());
    // 贴纸: the cells in view ask for their pictures, those far below do not.
    QTest::mouseClick(panel->stickerModeButton(), Qt::LeftButton);
    QVERIFY(panel->stickerMode() && panel->stickerImagesOn());
    QVERIFY(panel->stickerModeButton()->isChecked() && !panel->emojiModeButton()->isChecked());
    QTRY_VERIFY(!tiles.first()->requestedSource().isEmpty());
    QVERIFY(tiles.last()->requestedSource().isEmpty());
    // The last pack (one sticker) cannot reach the top either: the band goes back to the first.
    panel->tapStickerTab(1);
    QCOMPARE(panel->stickerTab(), 1);
    QScrollBar *stickerBar = panel->stickerBody()->verticalScrollBar();
    QTRY_COMPARE(stickerBar->value(), stickerBar->maximum());
    QVERIFY(stickerBar->maximum() < panel->stickerList()->packSpan(1).first);
    QTRY_COMPARE(panel->stickerTab(), 0);
    stickerBar->setValue(stickerBar->maximum() / 2);
    const int stickerY = stickerBar->value();
    // A sticker click reports it; the panel stays as it is.
    StickerItem picked;
    panel->onStickerSelected = [&picked](const StickerItem &s) { picked = s; };
    PcStickerTile *tile = tiles.at(3);
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(picked, tile->sticker());
    // 表情: the cells fall back to their plain box; both lists keep positions and tabs.
    QTest::mouseClick(panel->emojiModeButton(), Qt::LeftButton);
    QVERIFY(!panel->stickerImagesOn());
    for (PcStickerTile *t : tiles)
        QVERIFY(!t->isActive());
    QCOMPARE(panel->emojiTab(), emojiTab);
    QCOMPARE(emojiBar->value(), emojiBar->maximum());
    QVERIFY(panel->tabButtons().at(emojiTab)->isChecked());
    QTest::mouseClick(panel->stickerModeButton(), Qt::LeftButton);
    QCOMPARE(stickerBar->value(), stickerY);
    QCOMPARE(panel->stickerTab(), 0);
    QVERIFY(panel->tabButtons().at(0)->isChecked());
}

JIXUN_TEST_MAIN(PcEmojiPanelTest)
#include "pc_emoji_panel_test.moc"
