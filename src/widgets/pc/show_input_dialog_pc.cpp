/*
 * Builds the desktop text prompt and hands its answer to a coroutine caller. Each edit of the
 * field first records where it inserted text, then runs onTextChanged, which trims what exceeds
 * the limit, updates the counter, sets the confirm button's state and refits the field's height.
 * Keys reach the field through eventFilter, which offers them to the dialog before the field can
 * use them. The dialog finishes with a valid QVariant for a confirmed text and an invalid one for
 * a cancel, and showPcTextInputDialog turns these into a string or nullopt.
 */
#include "widgets/pc/show_input_dialog_pc.h"

#include "utils/graphemes.h"
#include "widgets/hover_button.h"
#include "widgets/pc/pc_dialog_parts.h"
#include "widgets/outside_drop.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

// Serves as the document margin and again in fitField's height sum; the two must agree or the last
// line is clipped.
constexpr int kFieldPad = 8;

// A plain-text field; a single-line one turns pasted line breaks into spaces.
class InputField : public QPlainTextEdit
{
public:
    InputField(bool singleLine, QWidget *parent) : QPlainTextEdit(parent), m_singleLine(singleLine) {}

protected:
    void insertFromMimeData(const QMimeData *source) override
    {
        if (!source->hasText())
            return;
        QString t = outsidedrop::text(source); // a drop's text as read ahead, its source not asked again
        if (m_singleLine) {
            // The pair goes first so that a Windows line break gives one space: "a\r\nb" becomes
            // "a b", where the two single replacements alone would give two spaces.
            t.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            t.replace(u'\n', u' ');
            t.replace(u'\r', u' ');
        }
        insertPlainText(t); // never rich text
    }
    bool canInsertFromMimeData(const QMimeData *source) const override { return source->hasText(); }

private:
    bool m_singleLine;
};

} // namespace

PcTextInputDialog::PcTextInputDialog(const PcTextInputOptions &opts, QWidget *parent)
    : DialogOverlay(Theme::color(Theme::kDialogBarrier), parent), m_opts(opts)
{
    setObjectName(QStringLiteral("PcTextInputDialog"));
    // A limit of zero or less becomes 1, so onTextChanged always has a positive limit to cut to,
    // and zero lines mean a single-line field.
    m_opts.maxLength = qMax(1, m_opts.maxLength);
    m_opts.maxLines = qMax(1, m_opts.maxLines);
    const bool single = m_opts.maxLines == 1;

    auto *lay = pcdialog::cardLayout(card());
    lay->addWidget(pcdialog::title(m_opts.title, card()));

    m_field = new InputField(single, card());
    m_field->setObjectName(QStringLiteral("PcTextInputField"));
    m_field->setPlaceholderText(m_opts.hintText);
    m_field->setTabChangesFocus(true);
    m_field->setVerticalScrollBarPolicy(single ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleThinScrollBar(m_field);
    m_field->setLineWrapMode(single ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    QFont f = m_field->font();
    f.setPixelSize(Theme::kFontBody);
    m_field->setFont(f);
    m_field->document()->setDocumentMargin(kFieldPad);
    // The rules select by the object name set above, so a change of that name must be made here
    // too.
    m_field->setStyleSheet(QStringLiteral("#PcTextInputField{background:%1;border:1px solid %2;border-radius:8px;}"
                                          "#PcTextInputField:focus{border-color:%3;}")
                               .arg(Theme::color(Theme::kFieldFill).name(), Theme::color(Theme::kFieldBorder).name(),
                                    Theme::color(Theme::kFieldBorderFocus).name()));
    m_field->installEventFilter(this);
    lay->addWidget(m_field);

    m_counter = new QLabel(card());
    m_counter->setObjectName(QStringLiteral("PcTextInputCounter"));
    m_counter->setTextFormat(Qt::PlainText);
    m_counter->setAlignment(Qt::AlignRight);
    QFont cf = m_counter->font();
    cf.setPixelSize(Theme::kFontSmall);
    m_counter->setFont(cf);
    QPalette pal = m_counter->palette();
    pal.setColor(QPalette::WindowText, Theme::color(Theme::kTextHint));
    m_counter->setPalette(pal);
    lay->addWidget(m_counter);
    lay->setSpacing(10);

    m_cancel = new HoverButton(QStringLiteral("取消"), Theme::color(Theme::kInputCancelGrey),
                               Theme::color(Theme::kTextPrimary), card());
    m_confirm = new HoverButton(m_opts.confirmText, Theme::color(Theme::kBlue), Qt::white, card());
    m_confirm->setDisabledBackground(Theme::color(Theme::kDisabledGrey));
    lay->addLayout(pcdialog::buttonRow(m_cancel, m_confirm));
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { finish(QVariant()); });
    connect(m_confirm, &QAbstractButton::clicked, this, &PcTextInputDialog::confirm);

    // onTextChanged needs the place of the edit, which textChanged does not carry. Both
    // connections stand before setPlainText so that an initial text over the limit is trimmed as
    // well.
    connect(m_field->document(), &QTextDocument::contentsChange, this, [this](int at, int, int added) {
        m_editAt = at;
        m_editAdded = added;
    });
    connect(m_field, &QPlainTextEdit::textChanged, this, &PcTextInputDialog::onTextChanged);
    // setPlainText does not pass through insertFromMimeData, so a single-line field gets its line
    // feeds replaced here.
    m_field->setPlainText(single ? QString(m_opts.initialText).replace(u'\n', u' ') : m_opts.initialText);
    m_field->moveCursor(QTextCursor::End);
    // When empty text is allowed, m_ok starts false and the sync finds true; when it is refused
    // and the field is empty, m_ok starts true and the sync finds false. Either way syncOk sees a
    // change and sets the button.
    m_ok = !m_opts.allowEmptyConfirm; // force the first sync to apply
    onTextChanged();

    // The field takes the caret at once; its key filter gives Esc and Enter to the dialog.
    setInitialFocus(m_field);
    setSizer([this](QSize window) {
        const int w = clampWidth(380, 320, 0.9, window.width());
        return QSize(w, heightFor(card(), w, int(window.height() * 0.7)));
    });
}

void PcTextInputDialog::fitField()
{
    const QFontMetrics fm(m_field->font());
    const int chrome = 2 * kFieldPad + 2 * m_field->frameWidth();
    if (m_opts.maxLines == 1) {
        m_field->setFixedHeight(qMin(60, fm.lineSpacing() + chrome));
        return;
    }
    // Grows from three lines to maxLines, then scrolls; never above 180 px.
    int lines = 0;
    // Counts lines as wrapped on screen, not paragraphs; a block not yet laid out counts as one.
    for (QTextBlock b = m_field->document()->begin(); b.isValid(); b = b.next())
        lines += qMax(1, b.layout() ? b.layout()->lineCount() : 1);
    // The upper bound is at least three, so maxLines 2 still gives a field three lines high. With
    // maxLines 5, one line gives 3 and seven give 5.
    lines = qBound(3, lines, qMax(3, m_opts.maxLines));
    const int h = qMin(180, lines * fm.lineSpacing() + chrome);
    // Runs after every edit, so the card is laid out again only when the height really changes.
    // The minimum height is compared too, because a field that merely happens to be h high is not
    // fixed yet.
    if (m_field->height() != h || m_field->minimumHeight() != h) {
        m_field->setFixedHeight(h);
        if (isVisible())
            layoutCard();
    }
}

void PcTextInputDialog::onTextChanged()
{
    // Removing the excess below changes the document and enters this method again; the outer call
    // finishes the update.
    if (m_trimming)
        return;
    const QString text = m_field->toPlainText();
    if (graphemes::count(text) > m_opts.maxLength) {
        // Refuse what the last edit brought past the limit (typed or pasted, wherever the
        // caret was): the part of it that fits stays, the text already there is never cut.
        const int at = qBound(0, m_editAt, int(text.size()));
        // The reported count can include the document's closing paragraph mark, which toPlainText
        // leaves out, so it is bounded to the text.
        const int added = qBound(0, m_editAdded, int(text.size()) - at);
        const QString inserted = text.mid(at, added);
        // Room is counted in visible characters, cursor positions in UTF-16 units, hence the
        // size() of the kept part below. With a limit of 5, pasting "XYZ" into "abcd" after "ab"
        // leaves room for 1: X stays and the result is "abXcd".
        const qsizetype room = m_opts.maxLength - graphemes::count(text.left(at) + text.mid(at + added));
        m_trimming = true;
        QTextCursor c(m_field->document());
        if (room >= 0) {
            c.setPosition(at + int(graphemes::left(inserted, room).size()));
            c.setPosition(at + added, QTextCursor::KeepAnchor);
        } else {
            // The text around the edit is over the limit by itself, so the whole text is cut at
            // its end.
            c.setPosition(int(graphemes::left(text, m_opts.maxLength).size()));
            c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        }
        c.removeSelectedText();
        m_trimming = false;
    }
    const QString now = m_field->toPlainText();
    // Counts the text as typed, outer blanks included, although confirm trims them: " ab " shows 4
    // and returns "ab".
    m_counter->setText(QStringLiteral("%1 / %2").arg(graphemes::count(now)).arg(m_opts.maxLength));
    syncOk();
    fitField();
}

void PcTextInputDialog::syncOk()
{
    const bool ok = m_opts.allowEmptyConfirm || !m_field->toPlainText().trimmed().isEmpty();
    if (ok == m_ok)
        return;
    m_ok = ok;
    m_confirm->setEnabled(ok);
}

void PcTextInputDialog::confirm()
{
    const QString t = m_field->toPlainText().trimmed();
    // An invalid QVariant means cancelled, while an empty string that is allowed is still a valid
    // one, so the caller can tell them apart.
    if (t.isEmpty() && !m_opts.allowEmptyConfirm)
        finish(QVariant());
    else
        finish(t);
}

bool PcTextInputDialog::onEscape()
{
    finish(QVariant());
    return true;
}

bool PcTextInputDialog::onEnter()
{
    if (m_ok)
        confirm();
    return true; // consumed either way: Enter never breaks the line
}

bool PcTextInputDialog::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_field && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        // Tested before the auto-repeat check, so holding Shift+Enter keeps adding lines. In a
        // single-line field Shift+Enter goes on to handleKey like a plain Enter.
        if (enter && (k->modifiers() & Qt::ShiftModifier) && m_opts.maxLines > 1)
            return false; // Shift+Enter: a line break in a multi-line field
        // A held Enter is swallowed, so the key press that opened the dialog cannot confirm it by
        // repeating.
        if (enter && k->isAutoRepeat())
            return true;
        if (handleKey(k))
            return true;
    }
    return DialogOverlay::eventFilter(watched, e);
}

QCoro::Task<std::optional<QString>> showPcTextInputDialog(QWidget *context, PcTextInputOptions opts)
{
    AppNavigator *nav = AppNavigator::of(context);
    // Without a navigator the caller gets the same nullopt as for a cancel.
    if (!nav)
        co_return std::nullopt;
    const QVariant r = co_await nav->showModal(new PcTextInputDialog(opts));
    if (!r.isValid())
        co_return std::nullopt;
    co_return r.toString();
}
