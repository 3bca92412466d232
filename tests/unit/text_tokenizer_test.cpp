// Links, e-mail addresses and long numbers in message texts, which links are opened, and
// how a bubble lays out runs with direction overrides.
#include "test_support.h"

#include "core/models/im_constants.h"
#include "features_desktop/chat/message_item_desktop.h"
#include "features_desktop/chat/text_tokenizer.h"
#include "utils/bidi.h"

#include <QTest>
#include <algorithm>

using TextTokenizer::TokenType;

class TextTokenizerTest : public QObject
{
    Q_OBJECT
private slots:
    void tokens_data();
    void tokens();
    void links_data();
    void links();
    void linksOnly_data();
    void linksOnly();
    void isolatedRunsMapBack();
    void overrideStaysInItsRun_data();
    void overrideStaysInItsRun();
};

// Tokens written as "u:text" or "n:text", joined with "|".
void TextTokenizerTest::tokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("email stays plain") << "写信到 bob.li@mail.example.com 吧" << "";
    QTest::newRow("url without scheme") << "看 www.a.cn/x 这个" << "u:www.a.cn/x";
    QTest::newRow("url with scheme") << "https://a.cn:8080/p?q=1 ok" << "u:https://a.cn:8080/p?q=1";
    QTest::newRow("upper-case scheme") << "HTTPS://A.CN" << "u:HTTPS://A.CN";
    QTest::newRow("8 digits plain") << "码 12345678 结束" << "";
    QTest::newRow("9 digits") << "码123456789结束" << "n:123456789";
    QTest::newRow("phone") << "打 13800138000 给我" << "n:13800138000";
    QTest::newRow("digits in path") << "a.cn/123456789012" << "u:a.cn/123456789012";
    QTest::newRow("digits before at") << "123456789@qq.com" << "";
    QTest::newRow("full-width comma after path") << "见 a.cn/x，然后" << "u:a.cn/x，然后";
    QTest::newRow("file name links") << "report.pdf" << "u:report.pdf";
    QTest::newRow("mixed order") << "123456789 和 b.cn" << "n:123456789|u:b.cn";
}

void TextTokenizerTest::tokens()
{
    QFETCH(QString, text);
    QStringList got;
    for (const auto &t : TextTokenizer::tokenize(text)) {
        QCOMPARE(text.mid(t.start, t.end - t.start), t.text);
        got << (t.type == TokenType::Url ? QStringLiteral("u:") : QStringLiteral("n:")) + t.text;
    }
    QTEST(got.join(QLatin1Char('|')), "expected");
}

void TextTokenizerTest::links_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opens");
    QTest::newRow("no scheme") << "a.cn/x" << "https://a.cn/x" << true;
    QTest::newRow("http") << "http://a.cn" << "http://a.cn" << true;
    QTest::newRow("upper-case https") << "HTTPS://a.cn" << "HTTPS://a.cn" << true;
    QTest::newRow("http-like host") << "httpbin.org" << "https://httpbin.org" << true;
}

void TextTokenizerTest::links()
{
    QFETCH(QString, token);
    const QString link = TextTokenizer::linkFor(token);
    QTEST(link, "link");
    QTEST(TextTokenizer::openableUrl(link).isValid(), "opens");
    QVERIFY(!TextTokenizer::openableUrl(QStringLiteral("file:///etc/passwd")).isValid());
    QVERIFY(!TextTokenizer::openableUrl(QStringLiteral("javascript:alert(1)")).isValid());
}

// The mobile bubbles' mode: web addresses only, the last label two letters or more.
void TextTokenizerTest::linksOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("opens");
    QTest::newRow("bare address with path") << "看 a.cn/x 吧" << "a.cn/x" << "https://a.cn/x";
    QTest::newRow("version number") << "升级到 1.2.3 了" << "" << "";
    QTest::newRow("one letter and two") << "a.bc" << "a.bc" << "https://a.bc";
    QTest::newRow("capital scheme") << "HTTPS://a.cn" << "HTTPS://a.cn" << "HTTPS://a.cn";
    QTest::newRow("digits stay plain") << "打 13800138000" << "" << "";
    QTest::newRow("e-mail host links") << "bob@mail.cn" << "mail.cn" << "https://mail.cn";
}

void TextTokenizerTest::linksOnly()
{
    QFETCH(QString, text);
    QFETCH(QString, opens);
    QStringList got;
    for (const auto &t : TextTokenizer::tokenize(text, TextTokenizer::Mode::LinksOnly)) {
        QCOMPARE(t.type, TokenType::Url);
        got << t.text;
        QCOMPARE(TextTokenizer::linkFor(t.text), opens);
        QVERIFY(TextTokenizer::openableUrl(TextTokenizer::linkFor(t.text)).isValid());
    }
    QTEST(got.join(QLatin1Char('|')), "expected");
}

void TextTokenizerTest::isolatedRunsMapBack()
{
    const QString text = QStringLiteral("ab\u202Ecd\nef");
    const bidi::Isolated iso = bidi::isolateRuns(text, {1, 4});
    QCOMPARE(iso.shown, QStringLiteral("\u2068a\u2069\u2068b\u202Ec\u2069\u2068d\u2069\n\u2068ef\u2069"));
    QCOMPARE(iso.toShown.size(), text.size() + 1);
    QCOMPARE(iso.toSource.size(), iso.shown.size() + 1);
    for (int i = 0; i <= text.size(); ++i)
        QCOMPARE(iso.toSource[iso.toShown[i]], i);
    QCOMPARE(bidi::isolate(QString()), QString());
}

void TextTokenizerTest::overrideStaysInItsRun_data()
{
    QTest::addColumn<QString>("text");
    // U+202E (right-to-left override) before a link, and before a line with one.
    QTest::newRow("override before the link") << QStringLiteral("\u202E看 https://good.com/path 看看");
    QTest::newRow("override on the line before") << QStringLiteral("\u202Eabc\nhttps://good.com/path");
}

void TextTokenizerTest::overrideStaysInItsRun()
{
    QFETCH(QString, text);
    const MessageModel m(QStringLiteral("m1"), 700000042, 42, 7, QStringLiteral("text"),
                         json::dumpString(Json{{"content", json::toStd(text)}}), 1, QStringLiteral("received"));
    MessageItemDesktop::Context ctx;
    ctx.myUid = 7;
    ctx.conversation.type = ConversationType::Private;
    const MessageItemDesktop item(m, ctx, 600);
    const auto tokens = TextTokenizer::tokenize(text);
    QCOMPARE(tokens.size(), 1);
    const auto link = tokens.first();
    // Left to right across the link's line, its characters come in reading order.
    QList<int> seen;
    const QRect r = item.textRect();
    for (int y = r.top() + 2; y < r.bottom() && seen.size() <= 10; y += 4) {
        seen.clear();
        for (int x = r.left(); x < r.right(); ++x) {
            const int pos = item.cursorAt(QPoint(x, y));
            if (pos > link.start && pos < link.end && (seen.isEmpty() || seen.last() != pos))
                seen.append(pos);
        }
    }
    QVERIFY2(seen.size() > 10, qPrintable(QString::number(seen.size())));
    QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
}

JIXUN_TEST_MAIN(TextTokenizerTest)
#include "text_tokenizer_test.moc"
