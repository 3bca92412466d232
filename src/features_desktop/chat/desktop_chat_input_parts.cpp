/*
 * Builds, lays out and paints the widgets that make up the composer, and leaves what a press does
 * to their owner. State comes in through small setters, which store it or pass it to a child and
 * then ask for a repaint or a new size; presses go out as a tap callback, a signal or an ordinary
 * button click. Labels lying on a pressable are closed to the mouse, so the whole area acts as one
 * target. The send button alone animates, fading between two greens from whatever colour it shows.
 */
#include "features_desktop/chat/desktop_chat_input_parts.h"

#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/theme.h"
#include "utils/shown_text.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextLayout>
#include <QVariantAnimation>

namespace {

const QColor kIconColor = QColor::fromRgba(0xDD000000); // black at 87 %
const QColor kSendGreen = QColor::fromRgba(0xFF07C160);
const QColor kSendHover = QColor::fromRgba(0xFF06A750);
const QColor kBurnRed = QColor::fromRgba(Theme::kAccentRed);

// setPixelSize takes whole pixels above zero, so the size is rounded and held at 1 or more: the
// reply bar's 12.5 becomes 13.
QFont pixelFont(QWidget *w, qreal px)
{
    QFont f = w->font();
    f.setPixelSize(qMax(1, qRound(px)));
    return f;
}

} // namespace

ElidedText::ElidedText(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedText::setText(const QString &text)
{
    m_text = text;
    // sizeHint is measured from the text, so the layout has to ask again; update alone would only
    // repaint.
    updateGeometry();
    update();
}

QSize ElidedText::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
}

// The zero width lets a layout squeeze the text below its full length; without it a long quote
// could force the window wider.
QSize ElidedText::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    // One line: a quoted text with line breaks shows them as spaces.
    QString line = m_text;
    // Works on a copy, so text() still returns the line breaks: "a\nb" is drawn as "a b" but kept
    // as it was.
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QChar::LineSeparator, QLatin1Char(' '));
    // Cut to the current width at each paint, so a resize needs no handling of its own.
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, showntext::elided(fontMetrics(), line, Qt::ElideRight, width()));
}

ChatReplyBar::ChatReplyBar(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(0);
    auto *icon = new QLabel(this);
    icon->setPixmap(lineIcon(LineIcon::Reply, 18, QColor(0x00, 0x96, 0x88)));
    icon->setFixedSize(18, 18);
    row->addWidget(icon);
    row->addSpacing(8);
    m_text = new ElidedText(this);
    m_text->setFont(pixelFont(this, 12.5));
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, QColor(0x55, 0x55, 0x55));
    m_text->setPalette(pal);
    // The only stretch in the row: the text takes the spare width and keeps the close button at
    // the right edge.
    row->addWidget(m_text, 1);
    m_close = new Pressable(this);
    m_close->setFixedSize(26, 26);
    m_close->setToolTip(QStringLiteral("取消"));
    // Only reports the wish. The bar neither hides nor empties itself; whoever listens clears the
    // reply state.
    m_close->setOnTap([this] { emit cancelRequested(); });
    auto *x = new QLabel(m_close);
    x->setPixmap(lineIcon(LineIcon::Close, 18, QColor(0x9E, 0x9E, 0x9E)));
    // Centres the 18 px cross in the 26 px target: (26 - 18) / 2 = 4.
    x->setGeometry(4, 4, 18, 18);
    x->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_close);
}

void ChatReplyBar::setPreview(const QString &text) { m_text->setText(text); }

QString ChatReplyBar::preview() const { return m_text->text(); }

ChatToolButton::ChatToolButton(LineIcon icon, const QString &tip, QWidget *parent)
    : Pressable(parent), m_icon(icon), m_color(kIconColor)
{
    setFixedSize(32, 32);
    setToolTip(tip);
    setRadius(4);
    setHoverShade(QColor::fromRgba(Theme::kHoverShade));
    setPressedShade(QColor::fromRgba(Theme::kPressShade));
    // What each button does arrives with its feature; until then it only shows itself.
    setOnTap([] {});
}

void ChatToolButton::setIconColor(QColor color)
{
    m_color = color;
    update();
}

void ChatToolButton::paintEvent(QPaintEvent *event)
{
    // The base paints first so that the icon ends up on top of its background.
    Pressable::paintEvent(event);
    QPainter p(this);
    p.drawPixmap((width() - 20) / 2, (height() - 20) / 2, lineIcon(m_icon, 20, m_color));
}

ChatBurnButton::ChatBurnButton(QWidget *parent) : Pressable(parent)
{
    setFixedHeight(32);
    setToolTip(QStringLiteral("阅后即焚"));
    setRadius(4);
    setHoverShade(QColor::fromRgba(Theme::kHoverShade));
    setPressedShade(QColor::fromRgba(Theme::kPressShade));
    setOnTap([] {});
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(20, 20);
    m_label = new QLabel(this);
    m_label->setFont(pixelFont(this, 14));
    m_label->setTextFormat(Qt::PlainText);
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, kBurnRed);
    m_label->setPalette(pal);
    row->addWidget(m_icon);
    row->addWidget(m_label);
    // Both labels cover the button; with the mouse passing through them, a press on the flame or
    // the figure reaches the button itself.
    for (QWidget *w : {static_cast<QWidget *>(m_icon), static_cast<QWidget *>(m_label)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Must come after both labels exist, since it writes to them.
    setSeconds(0);
}

// Zero or less means no burning: plain flame, label empty and hidden. 10 gives a red flame and
// "(10s)".
void ChatBurnButton::setSeconds(qint64 seconds)
{
    m_icon->setPixmap(lineIcon(LineIcon::Flame, 20, seconds > 0 ? kBurnRed : kIconColor));
    m_label->setText(seconds > 0 ? QStringLiteral("(%1s)").arg(seconds) : QString());
    // A hidden label drops out of the row together with its spacing, leaving 8 + 20 + 8 = 36 px;
    // the adjustSize after it makes the button follow.
    m_label->setVisible(seconds > 0);
    adjustSize();
}

QString ChatBurnButton::label() const { return m_label->text(); }

ChatTextEdit::ChatTextEdit(QWidget *parent) : LongTextEdit(parent)
{
    setFixedHeight(Height);
    setFrameShape(QFrame::NoFrame);
    setFont(pixelFont(this, 13));
    setPlaceholderText(QStringLiteral("输入消息..."));
    // Room on the right so that the text never runs under the send button.
    setViewportMargins(10, 8, 80, 8);
    // The viewport margins above are then the whole inset; the document would otherwise add its
    // own.
    document()->setDocumentMargin(0);
    setTabChangesFocus(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleThinScrollBar(this);
}

bool ChatTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    // Decided from the formats a drag announced: its data is asked of the program it comes
    // from, which may not answer, and a move comes many times a second.
    if (source->hasUrls())
        return false;
    return LongTextEdit::canInsertFromMimeData(source);
}

// Uncommitted input method text lives in the layout of the caret's block and not in the document,
// so reading the field's text would miss it.
bool ChatTextEdit::isComposing() const
{
    const QTextLayout *layout = textCursor().block().layout();
    return layout && !layout->preeditAreaText().isEmpty();
}

ChatSendButton::ChatSendButton(QWidget *parent)
    : QAbstractButton(parent), m_current(kSendGreen), m_anim(new QVariantAnimation(this)),
      m_shadow(new QGraphicsDropShadowEffect(this))
{
    setText(QStringLiteral("发送"));
    setFont(pixelFont(this, 14));
    setCursor(Qt::PointingHandCursor);
    // A click must not take the focus, and with it the caret, from the text field.
    setFocusPolicy(Qt::NoFocus);
    m_anim->setDuration(Theme::kHoverAnimMs);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_current = v.value<QColor>();
        update();
    });
    m_shadow->setColor(QColor(0, 0, 0, 38));
    m_shadow->setBlurRadius(4);
    m_shadow->setOffset(0, 1);
    // The effect stays installed and is switched on and off with the hover; the button owns it
    // once it is set.
    m_shadow->setEnabled(false);
    setGraphicsEffect(m_shadow);
    // Comes after the text and font are set, because sizeHint measures both.
    resize(sizeHint());
}

QSize ChatSendButton::sizeHint() const
{
    // 18 px on either side of the centred text and 7 above and below.
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 36, fm.height() + 14};
}

void ChatSendButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    p.fillPath(path, m_current);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text());
}

void ChatSendButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHover(true);
}

void ChatSendButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHover(false);
}

void ChatSendButton::setHover(bool on)
{
    m_shadow->setEnabled(on);
    m_anim->stop();
    // Starts from the colour on screen, so a pointer that leaves in mid-fade turns the fade round
    // without a jump.
    m_anim->setStartValue(m_current);
    m_anim->setEndValue(on ? kSendHover : kSendGreen);
    m_anim->start();
}
