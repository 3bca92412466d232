#include "widgets/grapheme_limit.h"

#include "utils/graphemes.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <memory>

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

void attach(QPlainTextEdit *field, int max)
{
    auto last = std::make_shared<QString>(field->toPlainText());
    auto busy = std::make_shared<bool>(false);
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, max, last, busy] {
        if (*busy)
            return;
        const QString now = field->toPlainText();
        const Decision d = decide(now, graphemes::count(*last), max);
        if (!d.keep) {
            *busy = true;
            if (d.revert) {
                const int caret = std::max(0, field->textCursor().position() - int(now.size() - last->size()));
                field->setPlainText(*last);
                QTextCursor c = field->textCursor();
                c.setPosition(std::min(caret, int(last->size())));
                field->setTextCursor(c);
            } else {
                // Cut what goes past the limit from the end, keeping undo.
                QTextCursor c(field->document());
                c.setPosition(int(d.cutAt));
                c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
                c.removeSelectedText();
            }
            *busy = false;
        }
        *last = field->toPlainText();
    });
}

} // namespace graphemelimit
