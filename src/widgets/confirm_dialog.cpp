/*
 * Builds the mobile cards on DialogOverlay and wraps each in a coroutine that waits for its
 * answer. MobileDialog's constructor lays out the title, and a subclass then passes its middle
 * widget to finishLayout(), which creates the two buttons. Only after that can the subclass
 * connect them to finish(). The QVariant given to finish() comes back from showModal(), where an
 * invalid one becomes nullopt. InputDialog also resizes its field as the text or the width
 * changes.
 */
#include "widgets/confirm_dialog.h"

#include "widgets/line_breaks.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

constexpr int kButtonHeight = 48;

// One half of the button row; shaded while pressed.
class HalfButton : public QAbstractButton
{
public:
    HalfButton(const QString &label, QColor color, QWidget *parent) : QAbstractButton(parent), m_color(color)
    {
        setText(label);
        // Without focus of its own, a pressed button leaves the keyboard focus where it was, such
        // as in the input field.
        setFocusPolicy(Qt::NoFocus);
        setFixedHeight(kButtonHeight);
        QFont f = font();
        f.setPixelSize(16);
        setFont(f);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (isDown())
            p.fillRect(rect(), Theme::color(Theme::kPressShade));
        p.setPen(m_color);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_color;
};

QWidget *line(QWidget *parent, bool vertical)
{
    auto *w = new QWidget(parent);
    if (vertical)
        w->setFixedWidth(1);
    else
        w->setFixedHeight(1);
    // A plain child QWidget doesn't paint its palette's Window colour unless this is on, so the
    // divider would be invisible.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Theme::color(Theme::kDivider));
    w->setPalette(p);
    return w;
}

QLabel *centred(const QString &text, int px, bool bold, unsigned color, QWidget *parent)
{
    auto *l = new QLabel(parent);
    // QLabel's default would guess the format and could render a title or message holding tags as
    // rich text; here it is shown literally.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Theme::color(color));
    l->setPalette(pal);
    return l;
}

// Lines of `text` laid out `width` px wide in `font`: the start of each.
DialogOverlay::Enter mobileEnter()
{
    return {Theme::kMobileDialogEnterMs, 0.95, QEasingCurve::Linear, QEasingCurve::OutBack};
}

} // namespace

MobileDialog::MobileDialog(const QString &title, int width, QWidget *parent)
    : DialogOverlay(Theme::color(Theme::kDialogBarrier), parent), m_width(width)
{
    setEnter(mobileEnter());
    auto *col = new QVBoxLayout(card());
    col->setContentsMargins(0, 22, 0, 0);
    col->setSpacing(10);
    col->addWidget(centred(title, 17, true, Theme::kTextPrimary, card()));
    // The width is fixed, while the height is worked out from the card's contents whenever the
    // sizer is called, so it follows an input field that has grown.
    setSizer([this](QSize window) { return QSize(m_width, heightFor(card(), m_width, window.height())); });
}

// Called once, from the subclass constructor: cancelButton() and confirmButton() are null before
// it, and a second call would add another row of buttons.
void MobileDialog::finishLayout(QWidget *middle, const QString &confirmText, QColor confirmColor)
{
    // The cast relies on the constructor having given the card a QVBoxLayout.
    auto *col = static_cast<QVBoxLayout *>(card()->layout());
    if (middle) {
        auto *wrap = new QHBoxLayout;
        wrap->setContentsMargins(ContentMargin, 0, ContentMargin, 12);
        wrap->addWidget(middle);
        col->addLayout(wrap);
    }
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    m_cancel = new HalfButton(QStringLiteral("取消"), Theme::color(Theme::kTextPrimary), card());
    m_confirm = new HalfButton(confirmText, confirmColor, card());
    // Both buttons have stretch 1, so they share equally what the 1 px divider leaves: on a 280 px
    // card, 279 px for the two.
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(line(card(), true));
    buttons->addWidget(m_confirm, 1);
    auto *bottom = new QVBoxLayout;
    bottom->setSpacing(0);
    bottom->addWidget(line(card(), false));
    bottom->addLayout(buttons);
    col->addLayout(bottom);
}

QString ConfirmDialog::withoutWidow(const QString &text, const QFont &font, int width)
{
    return linebreaks::placed(text, font, width);
}

ConfirmDialog::ConfirmDialog(const QString &title, const QString &content, const QString &confirmText,
                             bool destructive, QWidget *parent)
    : MobileDialog(title, Width, parent)
{
    setObjectName(QStringLiteral("ConfirmDialog"));
    QLabel *text = centred(content, 14, false, Theme::kTextSecondary, card());
    // The label is built first because the line breaks depend on its final font. The width is what
    // finishLayout()'s margins leave the text: 280 - 2 * 20 = 240 px.
    text->setText(withoutWidow(content, text->font(), Width - 2 * ContentMargin));
    finishLayout(text, confirmText, Theme::color(destructive ? Theme::kDanger : Theme::kGreen));
    // A false here is still a valid QVariant, which is how showConfirmDialog() tells a cancel from
    // a card closed without an answer.
    connect(cancelButton(), &QAbstractButton::clicked, this, [this] { finish(false); });
    connect(confirmButton(), &QAbstractButton::clicked, this, [this] { finish(true); });
}

InputDialog::InputDialog(const QString &title, const QString &hint, const QString &confirmText,
                         const QString &initial, QWidget *parent)
    : MobileDialog(title, 290, parent)
{
    setObjectName(QStringLiteral("InputDialog"));
    m_field = new QPlainTextEdit(card());
    m_field->setObjectName(QStringLiteral("InputDialogField"));
    m_field->setPlaceholderText(hint);
    m_field->setPlainText(initial);
    // Typing continues after the initial text instead of in front of it.
    m_field->moveCursor(QTextCursor::End);
    m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleThinScrollBar(m_field);
    QFont f = m_field->font();
    f.setPixelSize(15);
    m_field->setFont(f);
    m_field->document()->setDocumentMargin(6);
    m_field->setStyleSheet(QStringLiteral("#InputDialogField{background:%1;border:none;border-radius:6px;}")
                               .arg(Theme::color(Theme::kFieldFill).name()));
    finishLayout(m_field, confirmText, Theme::color(Theme::kGreen));
    // Cancelling gives an invalid QVariant, so an empty entry that was confirmed stays distinct
    // from it.
    connect(cancelButton(), &QAbstractButton::clicked, this, [this] { finish(QVariant()); });
    connect(confirmButton(), &QAbstractButton::clicked, this,
            [this] { finish(m_field->toPlainText().trimmed()); });
    connect(m_field, &QPlainTextEdit::textChanged, this, &InputDialog::fit);
    // The hint's lines depend on the field's width, known once it is laid out.
    m_field->installEventFilter(this);
    // The initial text was set before textChanged was connected, so the first height has to be
    // worked out here.
    fit();
    setInitialFocus(m_field);
}

bool InputDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the resize before the field handles it, when the viewport still has its old
    // width. Queuing fit() lets it measure the new width, and keeps it from changing the height in
    // the middle of a resize.
    if (watched == m_field && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &InputDialog::fit, Qt::QueuedConnection);
    return MobileDialog::eventFilter(watched, event);
}

// Sets the field's height from its line count. Its own setFixedHeight() triggers a resize that
// queues it once more; that run finds the height unchanged and stops there.
void InputDialog::fit()
{
    // One to three lines (the text's, or the hint's while empty, so the hint is never cut),
    // then the field scrolls; a scroll bar only once the text is longer than the field.
    int lines = 0;
    // Counts wrapped lines, not paragraphs. A block not laid out yet reports 0 lines and counts as
    // one.
    for (QTextBlock b = m_field->document()->begin(); b.isValid(); b = b.next())
        lines += qMax(1, b.layout() ? b.layout()->lineCount() : 1);
    const QFontMetrics fm(m_field->font());
    const int margin = int(m_field->document()->documentMargin());
    if (m_field->document()->isEmpty() && !m_field->placeholderText().isEmpty()) {
        const int width = std::max(1, m_field->viewport()->width() - 2 * margin);
        const QRect hint = fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, m_field->placeholderText());
        // Rounds the hint's height up to whole lines: with a line spacing of 20, a hint 41 px high
        // gives (41 + 19) / 20 = 3 lines.
        lines = std::max(lines, (hint.height() + fm.lineSpacing() - 1) / fm.lineSpacing());
    }
    // Decided before the clamp below, which would turn 5 lines into 3 and hide that the text
    // overflows.
    m_field->setVerticalScrollBarPolicy(lines > 3 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    lines = qBound(1, lines, 3);
    const int h = lines * fm.lineSpacing() + 2 * margin + 2 * m_field->frameWidth();
    // The minimum is compared too: a field that happens to be `h` high already may not be fixed at
    // it yet.
    if (m_field->height() != h || m_field->minimumHeight() != h) {
        m_field->setFixedHeight(h);
        // A new field height changes the card's height, so a card already on screen is laid out
        // again.
        if (isVisible())
            layoutCard();
    }
}

QCoro::Task<std::optional<bool>> showConfirmDialog(QWidget *context, QString title, QString content,
                                                   QString confirmText, bool confirmDestructive)
{
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav)
        co_return std::nullopt;
    // `context` is used only before this suspension, so it needn't outlive the dialog; the strings
    // are the coroutine's own copies.
    const QVariant r = co_await nav->showModal(new ConfirmDialog(title, content, confirmText, confirmDestructive));
    if (!r.isValid())
        co_return std::nullopt;
    co_return r.toBool();
}

QCoro::Task<std::optional<QString>> showInputDialog(QWidget *context, QString title, QString hintText,
                                                    QString confirmText, QString initialText)
{
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav)
        co_return std::nullopt;
    const QVariant r = co_await nav->showModal(new InputDialog(title, hintText, confirmText, initialText));
    if (!r.isValid())
        co_return std::nullopt;
    // Cancel and a click outside both ended above, so an empty string here means an empty entry
    // was confirmed.
    co_return r.toString();
}
