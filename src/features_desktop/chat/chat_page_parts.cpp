/*
 * Builds and paints three pieces of the chat pane: a header, a floating round button and a veil
 * for dragged files. The header takes its values through setValues, keeps the full title apart
 * from the shortened text in its label, and cuts it again after a resize. The button holds hover,
 * press and badge state; a change asks for a repaint, and the cached picture is looked up by that
 * same state. Header and button only report clicks as signals and leave the action to whoever
 * connects, while the veil does nothing but paint.
 */
#include "features_desktop/chat/chat_page_parts.h"

#include "utils/shown_text.h"
#include "widgets/letter_avatar.h"
#include "widgets/paint_cache.h"
#include "widgets/pc/line_icons.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

DesktopChatAppBar::DesktopChatAppBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(58);
    auto *row = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the children off the separator line that paintEvent draws in
    // the last pixel row.
    row->setContentsMargins(14, 0, 14, 1);
    row->setSpacing(12);
    m_avatar = new LetterAvatar(QString(), 46, QString(), this);
    m_avatar->setCursor(Qt::PointingHandCursor);
    // The avatar's mouse events are watched from here, so eventFilter can turn a release on it
    // into moreClicked.
    m_avatar->installEventFilter(this);
    row->addWidget(m_avatar);
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont tf = m_title->font();
    tf.setPixelSize(16);
    tf.setWeight(QFont::DemiBold);
    m_title->setFont(tf);
    // A long name is cut to the room it has: it never widens the pane.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_subtitle = new QLabel(this);
    m_subtitle->setTextFormat(Qt::PlainText);
    QFont sf = m_subtitle->font();
    sf.setPixelSize(12);
    m_subtitle->setFont(sf);
    m_subtitle->setStyleSheet(QStringLiteral("color:#9E9E9E"));
    col->addStretch();
    col->addWidget(m_title);
    col->addWidget(m_subtitle);
    col->addStretch();
    // The stretch gives this column all the width that avatar and button leave. As the title
    // ignores its own size hint, its width comes from the layout and not from the text.
    row->addLayout(col, 1);
    m_more = new QToolButton(this);
    m_more->setText(QStringLiteral("⋮"));
    m_more->setAutoRaise(true);
    m_more->setCursor(Qt::PointingHandCursor);
    m_more->setFixedSize(32, 32);
    connect(m_more, &QToolButton::clicked, this, &DesktopChatAppBar::moreClicked);
    row->addWidget(m_more);
}

void DesktopChatAppBar::setValues(const QString &title, const QString &subtitle, const QString &avatar)
{
    // Stored before elideTitle runs, because that method reads it.
    m_fullTitle = title;
    elideTitle();
    m_subtitle->setText(subtitle);
    m_avatar->setName(title);
    m_avatar->setAvatar(avatar);
}

QString DesktopChatAppBar::title() const
{
    // The label may hold a shortened text, so the answer comes from the stored title.
    return m_fullTitle;
}

void DesktopChatAppBar::elideTitle()
{
    // The cut starts from the full title and not from the label's text, so a header that grows
    // wider gets back the letters an earlier cut removed.
    m_title->setText(showntext::elided(m_title->fontMetrics(), m_fullTitle, Qt::ElideRight, std::max(0, m_title->width())));
}

void DesktopChatAppBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The label has its width once the row is laid out.
    QTimer::singleShot(0, this, [this] { elideTitle(); });
}

QString DesktopChatAppBar::subtitle() const
{
    return m_subtitle->text();
}

void DesktopChatAppBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor(0xF2, 0xF2, 0xF2));
}

bool DesktopChatAppBar::eventFilter(QObject *watched, QEvent *event)
{
    // The event is not consumed: it goes on to the base class, which returns false, so the avatar
    // still receives it.
    if (watched == m_avatar && event->type() == QEvent::MouseButtonRelease)
        emit moreClicked();
    return QWidget::eventFilter(watched, event);
}

ToBottomButton::ToBottomButton(QWidget *parent) : QWidget(parent)
{
    // Room for the badge above and to the right of the circle.
    setFixedSize(Diameter + 24, Diameter + 10);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void ToBottomButton::setBadge(const QString &text)
{
    // An unchanged badge asks for no repaint.
    if (text == m_badge)
        return;
    m_badge = text;
    update();
}

void ToBottomButton::paintEvent(QPaintEvent *)
{
    // It floats over the message list and is painted again with every scrolled frame: its
    // translucent shadow is drawn once per look and kept.
    QPainter p(this);
    // The key must name everything paintButton's result depends on; a new visual state left out of
    // it would show an outdated picture. Hovered, not pressed, with badge "5" gives
    // "tobottom|10|5|" followed by the font family.
    const QString key = QStringLiteral("tobottom|%1%2|").arg(int(m_hovered)).arg(int(m_pressed)) + m_badge + u'|'
        + font().family();
    paintcache::draw(p, rect(), key, [this](QPainter &q) { paintButton(q); });
}

void ToBottomButton::paintButton(QPainter &p) const
{
    const QRectF circle(circleRect());
    // Soft shadow, deeper on hover, flat while pressed.
    if (!m_pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, m_hovered ? 40 : 22));
        // The circle ends at y = 8 + 42 = 50, so the shadow, 2 px lower, ends at 52, exactly the
        // widget's height. A larger offset would be clipped.
        p.drawEllipse(circle.translated(0, 2));
    }
    p.setPen(QPen(m_hovered ? QColor(0xD6, 0xD6, 0xD6) : QColor(0xE6, 0xE6, 0xE6), 1));
    p.setBrush(m_hovered ? QColor(0xF7, 0xF7, 0xF7) : QColor(Qt::white));
    p.drawEllipse(circle);
    // While pressed, only the arrow shrinks: its half length goes from 7 to 6.72 px, and the
    // circle keeps its size.
    const qreal s = m_pressed ? 0.96 : 1.0;
    const QPointF c = circle.center();
    QPen arrow(QColor(0x55, 0x55, 0x55), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(arrow);
    p.drawLine(c + QPointF(0, -7 * s), c + QPointF(0, 7 * s));
    p.drawPolyline(QPolygonF({c + QPointF(-6 * s, 1 * s), c + QPointF(0, 7 * s), c + QPointF(6 * s, 1 * s)}));
    if (m_badge.isEmpty())
        return;
    QFont f = font();
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    const int tw = QFontMetrics(f).horizontalAdvance(m_badge);
    const qreal h = 18;
    // Never narrower than high, so a short badge is a circle: a 5 px text gives max(18, 15) = 18,
    // a 20 px text gives 30. The right edge stays at 44 + 4 = 48, so a longer badge grows to the
    // left.
    const qreal w = std::max<qreal>(h, tw + 10);
    // 6 px above and 4 px right of the circle's corner.
    const QRectF pill(circle.right() + 4 - w, circle.top() - 6, w, h);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(QColor(0xF5, 0x3F, 0x3F));
    p.drawRoundedRect(pill, h / 2, h / 2);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, m_badge);
}

void ToBottomButton::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void ToBottomButton::leaveEvent(QEvent *)
{
    m_hovered = false;
    // The press is dropped together with the hover, so a release that comes later finds m_pressed
    // false and emits no click.
    m_pressed = false;
    update();
}

void ToBottomButton::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

void ToBottomButton::mouseReleaseEvent(QMouseEvent *e)
{
    // Read before it is cleared, since the click below depends on it. The release of another
    // button also ends the press without a click.
    const bool was = m_pressed;
    m_pressed = false;
    update();
    // A left press must still be in force and the release must fall inside the widget, so dragging
    // off the button cancels the click. The test uses the whole 66 x 52 widget, not just the
    // circle.
    if (was && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

DropHint::DropHint(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DropHint"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DropHint::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 13));
    QFont f = font();
    f.setPixelSize(16);
    p.setFont(f);
    const QString text = QStringLiteral("松开鼠标发送");
    const int textW = QFontMetrics(f).horizontalAdvance(text);
    const int contentH = 28;
    // Side padding, icon, gap, text and side padding again: a 96 px text gives 32 + 28 + 8 + 96 +
    // 32 = 196 px, with a height of 56.
    const QSize pill(32 + 28 + 8 + textW + 32, 14 + contentH + 14);
    const QRect box(QPoint((width() - pill.width()) / 2, (height() - pill.height()) / 2), pill);
    // Soft shadow: a few widening translucent outlines.
    for (int i = 1; i <= 6; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 6));
        // These are filled shapes, each reaching 1 px further than the last and all shifted 2 px
        // down. Their faint alphas add up near the pill and thin out towards the sixth.
        p.drawRoundedRect(QRectF(box).adjusted(-i, -i + 2, i, i + 2), 40 + i, 40 + i);
    }
    p.setBrush(QColor(255, 255, 255, 242));
    p.drawRoundedRect(box, 40, 40);
    const QPixmap icon = paintLineIcon(28, QColor(0x21, 0x96, 0xF3), [](QPainter &q) {
        q.drawLine(QPointF(12, 16), QPointF(12, 4));
        q.drawLine(QPointF(7, 9), QPointF(12, 4));
        q.drawLine(QPointF(17, 9), QPointF(12, 4));
        q.drawLine(QPointF(4, 15), QPointF(4, 20));
        q.drawLine(QPointF(4, 20), QPointF(20, 20));
        q.drawLine(QPointF(20, 20), QPointF(20, 15));
    });
    p.drawPixmap(box.left() + 32, box.top() + 14, icon);
    p.setPen(QColor(0, 0, 0, 222));
    // The left offset repeats the padding, icon and gap counted in the pill's width, so the two
    // sums must change together.
    p.drawText(QRect(box.left() + 32 + 28 + 8, box.top() + 14, textW + 2, contentH), Qt::AlignVCenter | Qt::AlignLeft,
               text);
}
