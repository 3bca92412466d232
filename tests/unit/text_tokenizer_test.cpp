// Links, e-mail addresses and long numbers in message texts, which links are opened, and
// how a bubble lays out runs with direction overrides.
#include "test_support.h"

#include "core/models/im_constants.h"
#include "features/chat/bubble/bubble_text.h"
#include "features_desktop/chat/message_item_desktop.h"
#include "features_desktop/chat/text_tokenizer.h"
#include "utils/bidi.h"
#include "utils/shown_text.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <pthread.h>
#include <thread>
#include <time.h>

using TextTokenizer::TokenType;

class TextTokenizerTest : public QObject
{
    Q_OBJECT
private slots:
    void tokens_data();
    void tokens();
    void sameAsThePatterns();
    void hostileTextsInLinearTime_data();
    void hostileTextsInLinearTime();
    void links_data();
    void links();
    void linksOnly_data();
    void linksOnly();
    void isolatedRunsMapBack();
    void oneLineNamesReadInOrder_data();
    void oneLineNamesReadInOrder();
    void longTextShowsItsStart_data();
    void longTextShowsItsStart();
    void cutBubblesOfferTheWholeText();
    void overrideStaysInItsRun_data();
    void overrideStaysInItsRun();
};

namespace {

// Tokens written as "u:text" or "n:text", joined with "|".
QString written(const QList<TextTokenizer::Token> &tokens)
{
    QStringList out;
    for (const auto &t : tokens)
        out << (t.type == TokenType::Url ? QStringLiteral("u:") : QStringLiteral("n:")) + t.text;
    return out.join(QLatin1Char('|'));
}

// The three patterns the tokenizer stands for, as regular expressions (fine on short texts,
// quadratic on long ones), combined the way a message bubble combines them: e-mail
// addresses win over both other kinds, addresses over digit runs.
QList<TextTokenizer::Token> byPatterns(const QString &text, TextTokenizer::Mode mode)
{
    static const QString notBlank = QStringLiteral(
        R"([^\t\n\x{0B}\f\r \x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF}])");
    static const QRegularExpression url(QStringLiteral(R"(((?:[hH][tT][tT][pP][sS]?:\/\/)?([a-zA-Z0-9\-]+\.)+[a-zA-Z]{2,}(:[0-9]+)?(\/)")
                                        + notBlank + QStringLiteral("*)?)"));
    static const QRegularExpression email(QStringLiteral(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})"));
    static const QRegularExpression number(QStringLiteral(R"((?<![0-9])[0-9]{9,}(?![0-9]))"));
    const auto all = [&text](const QRegularExpression &re) {
        QList<QPair<int, int>> out;
        for (auto it = re.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            out.append({int(m.capturedStart()), int(m.capturedEnd())});
        }
        return out;
    };
    const auto mk = [&text](QPair<int, int> r, TokenType type) {
        return TextTokenizer::Token{r.first, r.second, text.mid(r.first, r.second - r.first), type};
    };
    const auto urls = all(url);
    QList<TextTokenizer::Token> out;
    if (mode == TextTokenizer::Mode::LinksOnly) {
        for (const auto &u : urls)
            out.append(mk(u, TokenType::Url));
        return out;
    }
    const auto emails = all(email);
    const auto overlapsEmail = [&emails](QPair<int, int> r) {
        return std::any_of(emails.begin(), emails.end(),
                           [&r](const auto &e) { return r.first < e.second && e.first < r.second; });
    };
    const auto inUrl = [&urls](int at) {
        return std::any_of(urls.begin(), urls.end(), [at](const auto &u) { return u.first <= at && at < u.second; });
    };
    for (const auto &u : urls)
        if (!overlapsEmail(u))
            out.append(mk(u, TokenType::Url));
    for (const auto &d : all(number))
        if (!inUrl(d.first) && !inUrl(d.second - 1) && !overlapsEmail(d))
            out.append(mk(d, TokenType::Number));
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    return out;
}


// Processor time a linear scan of a hostile megabyte stays far below, loaded machine or not.
constexpr qint64 kScanBudgetMs = 3000;

qint64 threadCpuMs(clockid_t clock)
{
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0)
        return -1;
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The tokens of `text`, scanned on a thread of its own; nothing when the scan spent more
// than `budgetMs` of processor time (the thread is then left to run until the process ends).
std::optional<QList<TextTokenizer::Token>> tokenizeWithin(const QString &text, TextTokenizer::Mode mode, qint64 budgetMs)
{
    struct Shared {
        std::atomic<bool> done{false};
        QList<TextTokenizer::Token> tokens;
    };
    auto shared = std::make_shared<Shared>();
    std::thread scan([shared, text, mode] {
        shared->tokens = TextTokenizer::tokenize(text, mode);
        shared->done.store(true, std::memory_order_release);
    });
    clockid_t clock{};
    const bool timed = pthread_getcpuclockid(scan.native_handle(), &clock) == 0;
    while (!shared->done.load(std::memory_order_acquire)) {
        if (timed && threadCpuMs(clock) > budgetMs) {
            scan.detach();
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    scan.join();
    return shared->tokens;
}

} // namespace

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
    // The host gives labels back to the last dot with two letters after it.
    QTest::newRow("labels given back") << "a.bc1.d.e x" << "u:a.bc";
    QTest::newRow("last good label wins") << "a.com-x.yy.z1" << "u:a.com-x.yy";
    QTest::newRow("version number") << "v1.2.3.4" << "";
    QTest::newRow("scheme inside a word") << "xhttp://a.cn/p" << "u:http://a.cn/p";
    QTest::newRow("scheme without host") << "http://.cn http:// x" << "";
    QTest::newRow("port then path") << "a.cn:80/x a.cn:x" << "u:a.cn:80/x|u:a.cn";
    QTest::newRow("path ends at an ideographic space") << "见 a.cn/x\u3000下一句" << "u:a.cn/x";
    QTest::newRow("path ends at a no-break space") << "a.cn/x\u00A0y" << "u:a.cn/x";
    QTest::newRow("two e-mails in a row") << "a@b.cc1x@d.ee" << "";
    QTest::newRow("e-mail takes its last dot") << "x@a.b.cd.e 123456789" << "n:123456789";
    QTest::newRow("digits around a link") << "1234567890a.cn 1234567890" << "u:1234567890a.cn|n:1234567890";
    QTest::newRow("digits after a link") << "a.cn:123456789012" << "u:a.cn:123456789012";
    QTest::newRow("mixed scripts") << "中a.cn文b.cn" << "u:a.cn|u:b.cn";
    QTest::newRow("full-width letters are no host") << "ａｂ.ｃｎ" << "";
}

void TextTokenizerTest::tokens()
{
    QFETCH(QString, text);
    const auto tokens = TextTokenizer::tokenize(text);
    for (const auto &t : tokens)
        QCOMPARE(text.mid(t.start, t.end - t.start), t.text);
    QCOMPARE(tokens, byPatterns(text, TextTokenizer::Mode::Message));
    QTEST(written(tokens), "expected");
}

// Random short texts over the characters that matter to the patterns: the scanner yields
// the tokens of the regular expressions, in both modes.
void TextTokenizerTest::sameAsThePatterns()
{
    static const QStringList pieces{
        "a", "b", "Z", "h", "t", "p", "s", "c", "n", "co", "1", "9", "0", "123456789", ".", ".", "..", "@", "-",
        "_", "%", "+", ":", "/", " ", "\n", "http://", "HTTPS://", "https:/", "a.cn", "@x.io", ":80", "中",
        QString(QChar(0x3000)), QString(QChar(0xA0)), QString(QChar(0x202E)), "\U0001F600", "ｃ"};
    QRandomGenerator rng(20261215);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int parts = int(rng.bounded(1, 16));
        for (int i = 0; i < parts; ++i)
            text += pieces[int(rng.bounded(qsizetype(pieces.size())))];
        for (const auto mode : {TextTokenizer::Mode::Message, TextTokenizer::Mode::LinksOnly}) {
            const auto got = TextTokenizer::tokenize(text, mode);
            const auto want = byPatterns(text, mode);
            QVERIFY2(got == want, qPrintable(QStringLiteral("%1: %2 instead of %3").arg(text, written(got), written(want))));
        }
    }
}

// Texts of 1 MB that make nested patterns backtrack (minutes each): a linear scan takes
// milliseconds. Each scan runs on a thread of its own under a budget of processor time (not
// the wall clock, which a loaded machine stretches): a quadratic scan, which would never
// return, fails within seconds with the input's name. Each text repeats `unit`; `expected`
// is the tokens of 40 units, `count` the number of tokens of the long text (a token over
// the length bound stays plain there).
void TextTokenizerTest::hostileTextsInLinearTime_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("count");
    QTest::newRow("letters") << "a" << "" << 0;
    QTest::newRow("digits") << "1" << "n:" + QString(40, u'1') << 0;
    QTest::newRow("dots") << "." << "" << 0;
    QTest::newRow("at signs") << "@" << "" << 0;
    QTest::newRow("labels without a top level") << "a." << "" << 0;
    QTest::newRow("digit labels") << "1." << "" << 0;
    QTest::newRow("one long address") << "aa." << "u:" + QStringLiteral("aa.").repeated(40).chopped(1) << 0;
    QTest::newRow("letters and at signs") << "a@" << "" << 0;
    QTest::newRow("schemes") << "http://" << "" << 0;
    QTest::newRow("schemes without a dot") << "https://a" << "" << 0;
    QTest::newRow("e-mail starts") << "a@b." << "" << 0;
    QTest::newRow("local part without at") << "a.a_" << "" << 0;
    QTest::newRow("mixed scripts") << "中a文1." << "" << 0;
    QTest::newRow("hyphens") << "-" << "" << 0;
    QTest::newRow("addresses") << "a.cn " << QStringList(40, QStringLiteral("u:a.cn")).join(u'|') << (1 << 20) / 5;
    QTest::newRow("e-mails") << "x@y.io " << "" << 0;
}

void TextTokenizerTest::hostileTextsInLinearTime()
{
    QFETCH(QString, unit);
    QFETCH(QString, expected);
    QFETCH(int, count);
    const QString shortText = unit.repeated(40);
    QCOMPARE(written(TextTokenizer::tokenize(shortText)), expected);
    QCOMPARE(TextTokenizer::tokenize(shortText), byPatterns(shortText, TextTokenizer::Mode::Message));
    // The dot and the at sign at the end keep a pattern engine from ruling the text out at
    // once for want of them.
    const QString text = unit.repeated((1 << 20) / unit.size()) + QStringLiteral(".@");
    for (const auto mode : {TextTokenizer::Mode::Message, TextTokenizer::Mode::LinksOnly}) {
        const char *modeName = mode == TextTokenizer::Mode::Message ? "message" : "links only";
        const auto tokens = tokenizeWithin(text, mode, kScanBudgetMs);
        QVERIFY2(tokens, qPrintable(QStringLiteral("%1 (%2): still scanning after %3 ms of processor time")
                                        .arg(QLatin1String(QTest::currentDataTag()), QLatin1String(modeName))
                                        .arg(kScanBudgetMs)));
        if (mode == TextTokenizer::Mode::Message)
            QCOMPARE(tokens->size(), count);
    }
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
    // Refused: nothing names a host, or a scheme that a message must not hand the system.
    QTest::newRow("scheme alone") << "https://" << "https://" << false;
    QTest::newRow("scheme without host") << "http:///etc/passwd" << "http:///etc/passwd" << false;
    QTest::newRow("port without host") << "https://:443/x" << "https://:443/x" << false;
    QTest::newRow("ftp") << "ftp://a.cn/x" << "ftp://a.cn/x" << false;
    QTest::newRow("file") << "FILE:///etc/passwd" << "FILE:///etc/passwd" << false;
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

// A peer's name, file name or group name drawn on one line (a row, a header, a file bubble)
// reads in the order it is stored: an override cannot turn "fdp.exe" into "exe.pdf", and a
// line break cannot push a second line over the row's other texts. Blocks keep both.
void TextTokenizerTest::oneLineNamesReadInOrder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    QTest::newRow("file name with an override") << QStringLiteral("invoice\u202Efdp.exe") << QStringLiteral("invoicefdp.exe");
    QTest::newRow("group name with breaks and isolates")
        << QStringLiteral("AB\u2060\u202ECD\nEF\u200BGH\u2066x\u2069\r\u2028") << QStringLiteral("AB\u2060CD EF\u200BGHx  ");
    QTest::newRow("marks and embeddings") << QStringLiteral("\u200F\u202Bשלום\u202C\u200E") << QStringLiteral("שלום");
    QTest::newRow("plain") << QStringLiteral("张三 (Zhang)") << QStringLiteral("张三 (Zhang)");
    QTest::newRow("long, cut first") << QString(QStringLiteral("a\u202E") + QString(600, u'b')) << QString(QStringLiteral("a") + QString(254, u'b') + QChar(0x2026));
}

void TextTokenizerTest::oneLineNamesReadInOrder()
{
    QFETCH(QString, text);
    QFETCH(QString, line);
    QCOMPARE(showntext::bounded(text, showntext::kLine), line);
    const QFontMetrics fm(QFont{});
    QCOMPARE(showntext::elided(fm, text, Qt::ElideRight, 100000), line);
    if (!text.contains(u'\n'))
        return;
    QVERIFY(showntext::bounded(text, showntext::kBlock).contains(u'\n'));
    QVERIFY(showntext::bounded(text, showntext::kBlock).contains(QChar(0x202E)));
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
    // Inside a link the direction controls are left out; each maps to what follows it.
    const QString link = QStringLiteral("x a.cn/\u202Egnp.exe\u2066y");
    const bidi::Isolated bare = bidi::isolateRuns(link, {2, 15}, {{2, 15}});
    QCOMPARE(bare.shown, QStringLiteral("\u2068x \u2069\u2068a.cn/gnp.exe\u2069\u2068\u2066y\u2069"));
    QCOMPARE(bare.toShown.size(), link.size() + 1);
    QCOMPARE(bare.toShown[7], bare.toShown[8]);
    for (int i = 0; i <= link.size(); ++i) {
        if (i != 7)
            QCOMPARE(bare.toSource[bare.toShown[i]], i);
    }
    QCOMPARE(TextTokenizer::displayLink(QStringLiteral("https://good.com/\u202Egnp.exe")),
             QStringLiteral("https://good.com/%E2%80%AEgnp.exe"));
}

// A text past what a bubble shows is laid out as its start, cut between two characters:
// by UTF-16 units, by characters, by lines, and before a character piled with marks.
void TextTokenizerTest::longTextShowsItsStart_data()
{
    using namespace TextTokenizer;
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("more"); // the text is only the start of the message
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("cut");
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"); // 11 units
    const QString marks(300, QChar(0x0301));
    QTest::newRow("short, whole") << QString(100, u'a') << false << 100 << false;
    QTest::newRow("short, but only the start of it") << QString(100, u'a') << true << 100 << true;
    QTest::newRow("letters") << QString(3000, u'a') << false << ShownUnits << true;
    // A family weighs 60 (4 emoji of 9, 3 joiners of 8): each shown whole.
    QTest::newRow("emoji sequences, each whole") << family.repeated(400) << false << ShownUnits / 60 * 11 << true;
    QTest::newRow("a pair over the cut goes whole")
        << QString(ShownUnits - 1, u'a') + QStringLiteral("\U00020000zzz") << false << ShownUnits - 1 << true;
    QTest::newRow("lines") << QStringLiteral("a\n").repeated(100) << false << 2 * ShownLines - 1 << true;
    QTest::newRow("a piled character ends the start") << QStringLiteral("abce") + marks << false << 3 << true;
    QTest::newRow("a piled character first is cut itself")
        << QStringLiteral("a") + QString(300000, QChar(0x0301)) << false << ShownClusterUnits << true;
}

void TextTokenizerTest::longTextShowsItsStart()
{
    QFETCH(QString, text);
    QFETCH(bool, more);
    QFETCH(int, kept);
    QFETCH(bool, cut);
    const TextTokenizer::Shown shown = TextTokenizer::shownPart(text, TextTokenizer::Mode::Message, more);
    QCOMPARE(shown.kept, kept);
    QCOMPARE(shown.text, text.left(kept));
    QCOMPARE(shown.cut, cut);
    QVERIFY(!shown.text.back().isHighSurrogate() && shown.text.back() != QChar(0x200D));
}

// A cut bubble keeps whole characters and says so on both interfaces ("显示全部" under it);
// links that end in the start are links, one that runs past the cut is none; a text that
// wraps into too many lines is cut after the last one.
void TextTokenizerTest::cutBubblesOfferTheWholeText()
{
    using TextTokenizer::ShownLines;
    const auto message = [](const QString &text) {
        return MessageModel(QStringLiteral("m1"), 700000042, 42, 7, QStringLiteral("text"),
                            MessageModel::textPayload(text), 1, QStringLiteral("received"));
    };
    MessageItemDesktop::Context ctx;
    ctx.myUid = 7;
    ctx.conversation.type = ConversationType::Private;

    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QString emoji = QStringLiteral("看 a.cn/x ") + family.repeated(100000) + QStringLiteral(" b.cn");
    const TextTokenizer::Shown shown = TextTokenizer::shownPart(emoji);
    QCOMPARE(written(shown.tokens), QStringLiteral("u:a.cn/x"));
    const MessageItemDesktop item(message(emoji), ctx, 600);
    const mobile::BubbleText bubble(message(emoji), emoji, false, 300);
    for (const QString &t : {item.text(), bubble.text()}) {
        QVERIFY(t.size() > 100);
        QVERIFY2(t.endsWith(family) && (t.size() - 9) % family.size() == 0, qPrintable(t.right(12)));
    }
    QVERIFY(item.isCut() && item.showAllRect().isValid() && item.bodyRect().contains(item.showAllRect()));
    QVERIFY(bubble.isCut() && bubble.showAllRect().isValid());
    QCOMPARE(item.hitTest(item.showAllRect().center()).kind, MessageItemDesktop::HitKind::ShowAll);
    QCOMPARE(bubble.hitTest(bubble.showAllRect().center()).kind, mobile::BubbleHit::Kind::ShowAll);
    QCOMPARE(bubble.runs().first().link, false);
    QCOMPARE(bubble.runs().at(1).target, QStringLiteral("https://a.cn/x"));

    // A link across the cut.
    const QString crossing = QString(TextTokenizer::ShownUnits - 3, u' ') + QStringLiteral("b.cn/yyyy");
    QVERIFY(TextTokenizer::shownPart(crossing).tokens.isEmpty());

    // Wrapped lines: characters that fill far more lines than a bubble shows.
    const QString wide = QString(2000, QChar(0x5B57));
    const MessageItemDesktop wrapped(message(wide), ctx, 600);
    const mobile::BubbleText wrappedBubble(message(wide), wide, false, 300);
    QVERIFY(wrapped.isCut() && wrapped.text().size() < 2000 && wrapped.text() == wide.left(wrapped.text().size()));
    QVERIFY(wrappedBubble.isCut() && wrappedBubble.text().size() < 2000);
    QVERIFY(wrapped.height() < ShownLines * 20 + 120);
    QVERIFY(wrappedBubble.size().height() < ShownLines * 20 + 60);

    // A whole short text offers nothing.
    const MessageItemDesktop whole(message(QStringLiteral("看 a.cn/x")), ctx, 600);
    QVERIFY(!whole.isCut() && !whole.showAllRect().isValid());
}

void TextTokenizerTest::overrideStaysInItsRun_data()
{
    QTest::addColumn<QString>("text");
    // U+202E (right-to-left override) before a link, and before a line with one.
    QTest::newRow("override before the link") << QStringLiteral("\u202E看 https://good.com/path 看看");
    QTest::newRow("override on the line before") << QStringLiteral("\u202Eabc\nhttps://good.com/path");
    QTest::newRow("override inside the link") << QStringLiteral("see https://good.com/\u202Egnp.exe");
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
