// Links, e-mail addresses and long numbers in message texts, and which links are opened.
#include "test_support.h"

#include "features_desktop/chat/text_tokenizer.h"

#include <QTest>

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

JIXUN_TEST_MAIN(TextTokenizerTest)
#include "text_tokenizer_test.moc"
