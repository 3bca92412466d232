#include "widgets/grapheme_limit.h"

#include "utils/graphemes.h"
#include "widgets/field_paste.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace {

// What the text may become: itself, the limit's worth of it, or the text before the edit.
struct Decision {
    bool keep = true;
    bool revert = false;
    qsizetype cutAt = 0; // UTF-16 position to cut from when neither keep nor revert
};

Decision decide(const QString &now, qsizetype before, int max)
{
    const qsizetype count = graphemes::count(now);
    if (count <= max || count <= before)
        return {};
    if (before > max)
        return {false, true, 0};
    return {false, false, graphemes::left(now, max).size()};
}

} // namespace

namespace graphemelimit {

void attach(QLineEdit *field, int max)
{
    field->setProperty(fieldpaste::kLimitProperty, max); // a paste is cut to it, and says so
    auto last = std::make_shared<QString>(field->text());
    QObject::connect(field, &QLineEdit::textEdited, field, [field, max, last](const QString &now) {
        const Decision d = decide(now, graphemes::count(*last), max);
        if (d.revert) {
            const int caret = std::max(0, field->cursorPosition() - int(now.size() - last->size()));
            field->setText(*last);
            field->setCursorPosition(caret);
        } else if (!d.keep) {
            field->setText(now.left(d.cutAt));
        }
        *last = field->text();
    });
}

void attach(QPlainTextEdit *field, int max, std::function<void(qsizetype count)> counted)
{
    struct Held {
        qsizetype pos = 0;
        qsizetype put = 0;    // units that came in at pos
        QString replaced;     // what they replaced
        QString inserted;
        bool undo = false;    // the text was over the limit before: the edit is undone
        qsizetype over = 0;   // else: characters past the limit, cut from what came in
    };
    struct State {
        QString text; // the field's text, kept in step with each change
        qsizetype count = 0;
        std::optional<Held> held;
    };
    auto st = std::make_shared<State>();
    st->text = field->toPlainText();
    st->count = graphemes::count(st->text);
    if (counted)
        counted(st->count);
    QTextDocument *doc = field->document();
    QObject::connect(doc, &QTextDocument::contentsChange, field, [doc, max, st](int at, int removed, int) {
        // The document's figures can include its closing block: the lengths decide.
        const qsizetype oldLen = st->text.size();
        const qsizetype newLen = doc->characterCount() - 1;
        const qsizetype pos = std::clamp<qsizetype>(at, 0, std::min(oldLen, newLen));
        qsizetype gone = std::clamp<qsizetype>(removed, 0, oldLen - pos);
        qsizetype put = newLen - oldLen + gone;
        if (put < 0) {
            gone -= put;
            put = 0;
        }
        QTextCursor c(doc);
        c.setPosition(int(pos));
        c.setPosition(int(pos + put), QTextCursor::KeepAnchor);
        QString inserted = c.selectedText();
        inserted.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        // A character next to the edit may join with what came in: count around it, the same
        // reach on both sides before and after.
        constexpr qsizetype kReach = 64;
        const qsizetype from = std::max<qsizetype>(0, pos - kReach);
        const qsizetype oldEnd = std::min(oldLen, pos + gone + kReach);
        const QString oldWindow = st->text.mid(from, oldEnd - from);
        QString replaced = st->text.mid(pos, gone);
        st->text.replace(pos, gone, inserted);
        const QString newWindow = st->text.mid(from, oldEnd - gone + put - from);
        const qsizetype before = st->count;
        st->count += graphemes::count(newWindow) - graphemes::count(oldWindow);
        // Only edits that make the text longer are held back, once the document is done.
        if (st->count > max && st->count > before)
            st->held = Held{pos, put, std::move(replaced), std::move(inserted), before > max, st->count - max};
    });
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, doc, st, counted] {
        if (std::optional<Held> h = std::exchange(st->held, std::nullopt)) {
            // Each edit below comes back through contentsChange and keeps the count in step.
            QTextCursor edit(doc);
            if (h->undo) {
                edit.setPosition(int(h->pos));
                edit.setPosition(int(h->pos + h->put), QTextCursor::KeepAnchor);
                edit.insertText(h->replaced);
                QTextCursor caret = field->textCursor();
                caret.setPosition(int(h->pos + h->replaced.size()));
                field->setTextCursor(caret);
            } else {
                // What came in is cut to what fits, keeping undo; the rest of the text stays.
                const qsizetype keep = graphemes::count(h->inserted) - h->over;
                edit.setPosition(int(h->pos + (keep > 0 ? graphemes::left(h->inserted, keep).size() : 0)));
                edit.setPosition(int(h->pos + h->put), QTextCursor::KeepAnchor);
                edit.removeSelectedText();
            }
            return; // the edit's own textChanged reports the count
        }
        if (counted)
            counted(st->count);
    });
}

QString fitted(const QString &text, int max)
{
    // A character takes a few units; a pile of marks is cut at 32.
    constexpr qsizetype kUnitsPerCharacter = 32;
    const QString head = text.left(graphemes::cutBefore(text, qsizetype(max) * kUnitsPerCharacter));
    return graphemes::left(head, max);
}

} // namespace graphemelimit
