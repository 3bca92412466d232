// The message tokenizer on 1 MB texts, the hostile kinds (long runs that make nested
// patterns backtrack) and ordinary chat text, each beside a plain scan over the same
// characters in the same run; then what a 1 MB message costs the views that show it (the
// desktop and mobile bubbles, the conversation row's preview) beside a short message.
// Best of five for each figure. Prints; asserts nothing.
#include "bench_env.h"
#include "core/models/im_constants.h"
#include "core/models/message_model.h"
#include "features/chat/bubble/bubble_text.h"
#include "features/chat/chat_list_preview.h"
#include "features_desktop/chat/message_item_desktop.h"
#include "features_desktop/chat/text_tokenizer.h"
#include "widgets/chat_row_text.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <functional>

namespace {

// Builds texts of about 2^20 UTF-16 units by repeating a short unit, then times work on them with
// bestMs. Each text goes through the tokenizer in its full and its links-only mode and through
// scanMs, so the figures on one printed line belong to the same text. After that a huge and a
// short text take the same path through the message model, the bubbles and the row preview, where
// the short one shows the cost that does not grow with length.
constexpr int kMb = 1 << 20;

// Keeps the least of five runs, since other load on the machine can add time to a run but not take
// it away. The start value of 1e18 ms is above any real run, so the first one replaces it.
double bestMs(const std::function<void()> &run)
{
    double best = 1e18;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// The reference: one pass over the characters that looks at each (a sum the compiler
// cannot drop).
volatile unsigned g_sink = 0;
double scanMs(const QString &text)
{
    return bestMs([&text] {
        unsigned sum = 0;
        for (const QChar c : text)
            sum += c.unicode() == u'.' ? 3u : (c.unicode() & 7u);
        // Stored once per pass, after the loop, so the volatile write adds nothing to the cost per
        // character.
        g_sink = sum;
    });
}

QString fill(const QString &unit) { return unit.repeated(kMb / unit.size()); }

// Sent by 42 to 7, the uid main puts in the context as its own, so the desktop bubble is that of a
// received message.
MessageModel textMessage(const QString &text)
{
    return MessageModel(QStringLiteral("m1"), 700000042, 42, 7, QStringLiteral("text"),
                        MessageModel::textPayload(text), 1700000000000, QStringLiteral("received"));
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QTemporaryDir home;
    benchutil::isolateHome(home);
    QApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));

    const QString chat = fill(QStringLiteral("今天下午三点开会 https://example.com/path/123?q=1 电话 13800138000 "
                                             "写信到 bob.li@mail.example.com 或看 a.cn/x，v1.2.3 "));
    const QList<QPair<const char *, QString>> texts{
        {"letters", fill(QStringLiteral("a"))},
        {"digits", fill(QStringLiteral("1"))},
        {"labels without a top level (a.a.a.)", fill(QStringLiteral("a."))},
        {"e-mail local part without @ (a.a_)", fill(QStringLiteral("a.a_"))},
        {"schemes (http://)", fill(QStringLiteral("http://"))},
        {"at signs and letters (a@)", fill(QStringLiteral("a@"))},
        {"mixed scripts (中a文1.)", fill(QStringLiteral("中a文1."))},
        {"ordinary chat text", chat},
    };
    std::printf("tokenize 1 MB (UTF-16 units), best of 5, goal <= 20 ms:\n");
    for (const auto &[name, text] : texts) {
        std::size_t tokens = 0;
        const double ms = bestMs([&text, &tokens] { tokens = TextTokenizer::tokenize(text).size(); });
        const double links = bestMs([&text] { TextTokenizer::tokenize(text, TextTokenizer::Mode::LinksOnly); });
        const double ref = scanMs(text);
        std::printf("  %-40s %7.2f ms (links only %6.2f ms, %zu tokens)   plain scan of the same text %5.2f ms\n",
                    name, ms, links, tokens, ref);
    }

    std::printf("a message of 1 MB letters in the views, best of 5, goal <= 16 ms (beside a short message):\n");
    const QString huge = fill(QStringLiteral("a"));
    const QString small = QStringLiteral("看看这个 https://example.com/path/123 还有电话 13800138000");
    MessageItemDesktop::Context ctx;
    ctx.myUid = 7;
    ctx.conversation.type = ConversationType::Private;
    for (const auto &[name, text] : QList<QPair<const char *, QString>>{{"1 MB", huge}, {"short", small}}) {
        const MessageModel m = textMessage(text);
        const double desk = bestMs([&m, &ctx] { MessageItemDesktop item(m, ctx, 600); });
        const double content = bestMs([&m] { m.contentHead(TextTokenizer::HeadUnits); });
        // Built once outside the timed call, so the paint figure holds the painter and the drawing
        // but not the construction measured above.
        const MessageItemDesktop item(m, ctx, 600);
        QImage canvas(600, 2000, QImage::Format_ARGB32_Premultiplied);
        const double paint = bestMs([&item, &canvas] {
            QPainter p(&canvas);
            item.paint(p, QPoint(0, 0));
        });
        const double mob = bestMs([&m, &text] { mobile::BubbleText bubble(m, text, false, 300); });
        Conversation c;
        c.type = ConversationType::Private;
        c.lastMsg = text;
        const QFontMetrics fm(QApplication::font());
        // One figure for two ways to a preview: the row's segments, elided to 220 px and isolated,
        // and then buildPreview on the same text.
        const double row = bestMs([&c, &fm] {
            for (const PreviewSegment &s : chatrow::previewSegments(c, 7)) {
                const QString shown = fm.elidedText(s.text, Qt::ElideRight, 220);
                chatrow::isolatedPreview(s.text, shown);
            }
            chatpreview::buildPreview(QStringLiteral("text"), c.lastMsg);
        });
        std::printf("  %-6s desktop bubble built %6.2f ms (of which reading the start of the payload %6.2f ms), painted %5.2f ms; "
                    "mobile bubble built %6.2f ms; list row preview %5.2f ms\n",
                    name, desk, content, paint, mob, row);
    }
    return 0;
}
