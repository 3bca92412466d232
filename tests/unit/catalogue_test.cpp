// The sticker and emoji catalogues.
#include "test_support.h"

#include "core/app/server_config.h"
#include "core/emoji/emoji_config.h"
#include "core/emoji/emoji_manager.h"
#include "core/sticker/sticker_config_mock.h"

#include <QSettings>

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending. Recent emojis, the base URL and the stored settings
// sit outside the test object, so the tests that need a known starting value set it themselves.
class CatalogueTest : public QObject
{
    Q_OBJECT
private slots:
    void stickerPacks();
    void stickersByPack_data();
    void stickersByPack();
    void stickerPayloadOrder();
    void storeOriginSetting_data();
    void storeOriginSetting();
    void emojiTabs();
    void recentKeeps24MostRecentFirst();
};

void CatalogueTest::stickerPacks()
{
    const auto packs = StickerConfigMock::packs();
    QCOMPARE(packs.size(), 2);
    QCOMPARE(packs[0], (StickerPack{QStringLiteral("webp"), QStringLiteral("贴纸1")}));
    QCOMPARE(packs[1], (StickerPack{QStringLiteral("bq1"), QStringLiteral("贴纸2")}));
}

void CatalogueTest::stickersByPack_data()
{
    QTest::addColumn<QString>("pack");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("firstPath");
    QTest::newRow("bq1") << "bq1" << 1 << "1" << "1" << "/im/sticker/bq1/1.webp";
    QTest::newRow("webp") << "webp" << 101 << "file_158213602" << "file_158213702"
                          << "/im/sticker/webp/file_158213602.webp";
    // An unrecognised pack id yields the webp list instead of an empty one.
    QTest::newRow("unknown") << "anything" << 101 << "file_158213602" << "file_158213702"
                             << "/im/sticker/webp/file_158213602.webp";
}

void CatalogueTest::stickersByPack()
{
    QFETCH(QString, pack);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, firstPath);
    const auto list = StickerConfigMock::stickersByPack(pack);
    QCOMPARE(list.size(), count);
    QCOMPARE(list.first().stickerId, first);
    QCOMPARE(list.last().stickerId, last);
    // The origin is read at comparison time, so this holds whichever origin is in force.
    QCOMPARE(list.first().url, StickerConfigMock::storeOrigin() + firstPath);
    for (const auto &s : list) {
        // For the unknown row the stickers must carry webp, the pack they come from, not the id
        // that was asked for.
        QCOMPARE(s.packId, pack == QLatin1String("bq1") ? pack : QStringLiteral("webp"));
        QCOMPARE(s.width, 512);
        QCOMPARE(s.height, 512);
        QCOMPARE(s.format, QStringLiteral("webp"));
        QVERIFY(s.animated);
    }
    // The ids run from 158213602 to 158213702, which is 101 entries, so index 50 must be 158213602
    // + 50 = 158213652. The guard keeps the one-entry bq1 list from being indexed out of range.
    if (count > 1) // ascending, no gaps
        QCOMPARE(list[50].stickerId, QStringLiteral("file_158213652"));
}

void CatalogueTest::stickerPayloadOrder()
{
    const auto s = StickerConfigMock::stickersByPack(QStringLiteral("bq1")).first();
    // Comparing the whole serialised string pins the key order as well as the values; comparing
    // parsed objects would miss a reordering. The url is filled in from the sticker, so the check
    // does not depend on the origin.
    QCOMPARE(json::dumpString(s.toPayload()),
             QStringLiteral(R"({"url":"%1","format":"webp","width":512,"height":512,"packId":"bq1","stickerId":"1","animated":true})")
                 .arg(s.url));
}

void CatalogueTest::storeOriginSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("expected"); // "" = the server's origin
    QTest::newRow("unset") << "" << "";
    // The trailing slash must go, because sticker paths such as /im/sticker/bq1/1.webp already
    // begin with one.
    QTest::newRow("https") << "https://cdn.example.cn/" << "https://cdn.example.cn";
    // Plain http is accepted for this loopback address, while the public host in the next row
    // falls back to the server's origin.
    QTest::newRow("loopback http") << "http://127.0.0.1:9000" << "http://127.0.0.1:9000";
    QTest::newRow("public http refused") << "http://cdn.example.cn" << "";
    QTest::newRow("file refused") << "file:///etc" << "";
}

void CatalogueTest::storeOriginSetting()
{
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    // A base URL that differs from every setting in the rows makes a fallback distinguishable from
    // an accepted setting.
    ServerConfig::baseUrl = QStringLiteral("https://im.example.cn");
    QSettings().setValue(QLatin1String(StickerConfigMock::kOriginSettingKey), setting);
    QCOMPARE(StickerConfigMock::storeOrigin(), expected.isEmpty() ? ServerConfig::baseUrl : expected);
    QSettings().remove(QLatin1String(StickerConfigMock::kOriginSettingKey));
}

void CatalogueTest::emojiTabs()
{
    // The recent tab is expected to hold 0 items below, so entries left by earlier use must be
    // cleared first.
    EmojiConfig::resetRecent();
    const auto tabs = EmojiConfig::tabs();
    QCOMPARE(tabs.size(), 10);
    const QStringList types{"recent", "smileys", "gestures", "hearts", "animals", "food", "activities", "sports", "travel", "symbols"};
    const QStringList titles{"常用表情", "表情", "手势类", "爱心类", "动物", "食物", "活动节日", "运动", "交通", "符号"};
    const QList<int> counts{0, 64, 12, 11, 28, 38, 19, 18, 17, 30};
    EmojiManager m;
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(tabs[i].type, types[i]);
        QCOMPARE(tabs[i].title, titles[i]);
        QCOMPARE(tabs[i].items.size(), counts[i]);
        // The manager's index and the tab's position must agree, with 0 being the recent list.
        QCOMPARE(m.getItems(i), tabs[i].items);
        QVERIFY(!tabs[i].icon.isEmpty());
    }
    QCOMPARE(tabs[1].items.first(), QStringLiteral("😀"));
    QCOMPARE(tabs[1].items[60], QStringLiteral("☠️")); // with its variation selector
    // The repeat counts towards the 28 animals, so removing duplicates from that tab would break
    // both checks.
    QCOMPARE(tabs[4].items[14], tabs[4].items[19]);     // the chicken stands twice
    QCOMPARE(tabs[9].items.last(), QStringLiteral("♠️"));
}

void CatalogueTest::recentKeeps24MostRecentFirst()
{
    EmojiConfig::resetRecent();
    const QStringList all = EmojiConfig::tabs()[1].items;
    // 25 additions against a limit of 24: all[0], the oldest, drops out, leaving all[24] first and
    // all[1] last.
    for (int i = 0; i < 25; ++i)
        EmojiConfig::addRecent(all[i]);
    EmojiManager m;
    QStringList expected;
    for (int i = 24; i >= 1; --i)
        expected << all[i];
    QCOMPARE(m.getItems(0), expected);
    QCOMPARE(EmojiConfig::tabs()[0].items, expected);

    // The list was full, yet nothing is dropped: all[10] leaves its old place and all[24] shifts
    // to index 1. The same manager object sees the change, so its items must follow the current
    // recent list.
    EmojiConfig::addRecent(all[10]); // already there: moves to the front
    QCOMPARE(m.getItems(0).size(), 24);
    QCOMPARE(m.getItems(0).first(), all[10]);
    QCOMPARE(m.getItems(0).count(all[10]), 1);
    QCOMPARE(m.getItems(0)[1], all[24]);
}

// The class uses Q_OBJECT inside a .cpp file, so the generated moc source has to be included here,
// after the class definition.
JIXUN_TEST_MAIN(CatalogueTest)
#include "catalogue_test.moc"
