// Index letters, avatar letters and pinyin keys of display names.
#include "test_support.h"

#include "utils/pinyin.h"

#include <algorithm>

class PinyinTest : public QObject
{
    Q_OBJECT
private slots:
    void letters_data();
    void letters();
    void keys_data();
    void keys();
    void hashSortsLast();
};

void PinyinTest::letters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("avatar");
    QTest::newRow("chinese") << "张三" << "Z" << "Z";
    QTest::newRow("single chinese") << "安" << "A" << "A";
    QTest::newRow("latin lower") << "abc" << "A" << "A";
    QTest::newRow("latin upper") << "Bob" << "B" << "B";
    QTest::newRow("digit then chinese") << "1号" << "#" << "1";
    QTest::newRow("digit") << "007" << "#" << "0";
    QTest::newRow("emoji") << "😀小明" << "#" << "#";
    QTest::newRow("flag emoji") << "🇨🇳" << "#" << "#";
    QTest::newRow("empty") << "" << "#" << "#";
    QTest::newRow("blank") << "   " << "#" << "#";
    QTest::newRow("leading space") << "  李四" << "L" << "L";
    QTest::newRow("full-width space") << "\u3000王五" << "W" << "W";
    QTest::newRow("combining mark") << "e\u0301mile" << "E" << "E\u0301";
    QTest::newRow("accented precomposed") << "Émile" << "#" << "#";
    QTest::newRow("punctuation") << "_admin" << "#" << "#";
    QTest::newRow("ideograph outside range") << "㐀" << "#" << "#";
    QTest::newRow("mixed") << "赵a" << "Z" << "Z";
}

void PinyinTest::letters()
{
    QFETCH(QString, name);
    QFETCH(QString, index);
    QFETCH(QString, avatar);
    QCOMPARE(pinyin::indexLetter(name), index);
    QCOMPARE(pinyin::avatarLetter(name), avatar);
}

void PinyinTest::keys_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("initials");
    QTest::newRow("chinese") << "张三" << "zhangsan" << "zs";
    QTest::newRow("tones dropped") << "绿茶" << "lucha" << "lc";
    QTest::newRow("mixed") << "Tom李" << "tomli" << "toml";
    QTest::newRow("digits kept") << "3号楼" << "3haolou" << "3hl";
    QTest::newRow("empty") << "" << "" << "";
}

void PinyinTest::keys()
{
    QFETCH(QString, name);
    QFETCH(QString, full);
    QFETCH(QString, initials);
    const auto k = pinyin::keys(name);
    QCOMPARE(k.full, full);
    QCOMPARE(k.initials, initials);
    QCOMPARE(k.letter, pinyin::indexLetter(name));
}

void PinyinTest::hashSortsLast()
{
    QStringList letters{QStringLiteral("#"), QStringLiteral("Z"), QStringLiteral("A")};
    std::sort(letters.begin(), letters.end(),
              [](const QString &a, const QString &b) { return pinyin::letterOrder(a) < pinyin::letterOrder(b); });
    QCOMPARE(letters, (QStringList{QStringLiteral("A"), QStringLiteral("Z"), QStringLiteral("#")}));
}

JIXUN_TEST_MAIN(PinyinTest)
#include "pinyin_test.moc"
