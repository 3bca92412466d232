/*
 * Small hand-painted parts of a chat room: the title, the round button that floats over the
 * messages, and two bars. The title and the button hold only the values they show; their setters
 * return early when nothing changed and otherwise ask for a repaint. The button draws through a
 * cache keyed by its count. The selection bar lays out three painted buttons, and their clicks are
 * not connected here.
 */
#include "features/chat/chat_room_bars.h"

#include "features/chat/chat_icons.h"
#include "utils/bidi.h"
#include "widgets/paint_cache.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pixel_font.h"
#include "utils/shown_text.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace mobile {

namespace {

const QColor kGrey(0x99, 0x99, 0x99);
const QColor kLine(0xE5, 0xE5, 0xE5);

// An icon over a small label, 90 px wide, painted.
class BarAction : public QPushButton
{
public:
    // The label goes to QPushButton, so text() supplies it when painting. paintEvent() replaces
    // the style's drawing, which is why the pressed look is done there by hand.
    BarAction(const QPixmap &icon, const QString &label, QWidget *parent) : QPushButton(label, parent), m_icon(icon)
    {
        setObjectName(QStringLiteral("selectionAction"));
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        // A tap leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(90, SelectionBar::Height);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (isDown())
            p.fillRect(rect(), QColor(0, 0, 0, 0x11));
        // The icon starts at x (90 - 22) / 2 = 34 and covers y 8 to 30; the label's box begins at
        // 33, 3 px below it.
        p.drawPixmap((width() - 22) / 2, 8, m_icon);
        p.setFont(pixelFont(12));
        p.setPen(QColor(0x33, 0x33, 0x33));
        p.drawText(QRect(0, 33, width(), 16), Qt::AlignCenter, text());
    }

private:
    QPixmap m_icon;
};

} // namespace

RoomTitle::RoomTitle(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RoomTitle"));
    // Mouse events pass through to what lies beneath, so the title can cover other widgets without
    // blocking them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RoomTitle::setValues(const QString &name, bool muted, bool connecting)
{
    if (name == m_name && muted == m_muted && connecting == m_connecting)
        return;
    m_name = name;
    m_muted = muted;
    m_connecting = connecting;
    // The name is only painted, so assistive tools need it given separately.
    setAccessibleName(name);
    update();
}

void RoomTitle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont nameFont = pixelFont(17, QFont::Bold);
    const QFontMetrics fm(nameFont);
    const QFont subFont = pixelFont(11);
    const QFontMetrics sm(subFont);
    // The bell's 18 px count towards the centring, so name and bell sit in the middle together. At
    // width 200 with a name 100 px wide, x is (200 - 100 - 18) / 2 = 41 and the bell spans 145 to
    // 159, leaving 41 px on the right too.
    const int bell = m_muted ? 14 + 4 : 0;
    const int maxName = std::max(0, width() - bell);
    const QString shown = showntext::elided(fm, m_name, Qt::ElideRight, maxName);
    const int nameW = fm.horizontalAdvance(shown);
    const int lineH = fm.height();
    // The second line enters the height only while connecting, so the name moves up to make room
    // and returns to the middle afterwards.
    const int total = lineH + (m_connecting ? sm.height() : 0);
    const int top = (height() - total) / 2;
    const int x = (width() - nameW - bell) / 2;
    p.setFont(nameFont);
    p.setPen(QColor::fromRgba(0xDE000000));
    p.drawText(QRect(x, top, nameW + 2, lineH), Qt::AlignLeft | Qt::AlignVCenter, bidi::isolate(shown));
    if (m_muted)
        p.drawPixmap(x + nameW + 4, top + (lineH - 14) / 2, lineIcon(LineIcon::BellOff, 14, kGrey));
    if (m_connecting) {
        p.setFont(subFont);
        p.setPen(kGrey);
        p.drawText(QRect(0, top + lineH, width(), sm.height()), Qt::AlignCenter, QStringLiteral("连接中…"));
    }
}

JumpToBottomButton::JumpToBottomButton(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("JumpToBottomButton"));
    setCursor(Qt::PointingHandCursor);
    // Room for the badge above the circle and out to the page's edge.
    setFixedSize(Diameter + 9, Diameter + 12);
}

QRect JumpToBottomButton::circleRect() const
{
    // Placed from the bottom: with a height of Diameter + 12 the circle's top is at 10, and the
    // space above it belongs to the badge.
    return QRect(4, height() - Diameter - 2, Diameter, Diameter);
}

void JumpToBottomButton::setCount(int count)
{
    if (count == m_count)
        return;
    m_count = count;
    update();
}

void JumpToBottomButton::paintEvent(QPaintEvent *)
{
    // It floats over the message list and is painted again with every scrolled frame: its
    // translucent shadow is drawn once per count and kept.
    QPainter p(this);
    // The key holds the count alone, which is enough while the size is fixed and paintButton()
    // reads no other changing state. Anything else that alters the picture must join the key, or
    // an old picture will be shown.
    paintcache::draw(p, rect(), QStringLiteral("jumpbottom|%1").arg(m_count), [this](QPainter &q) { paintButton(q); });
}

void JumpToBottomButton::paintButton(QPainter &p) const
{
    const QRectF c = circleRect();
    // A soft shadow under the white circle.
    p.setPen(Qt::NoPen);
    // The shadow is a circle 1 px larger on each side and 1.5 px lower, so more of it shows below
    // the button than above.
    p.setBrush(QColor(0, 0, 0, 28));
    p.drawEllipse(c.translated(0, 1.5).adjusted(-1, -1, 1, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(c);
    p.drawPixmap(QRectF(c.center().x() - 11, c.center().y() - 11, 22, 22).toRect(),
                 chatIcon(ChatIcon::ChevronDown, 22, QColor(0x55, 0x55, 0x55)));
    if (m_count < 1)
        return;
    const QString text = QString::number(m_count);
    const QFont f = pixelFont(10, QFont::Bold);
    const QFontMetrics fm(f);
    const int h = 16;
    // At least as wide as high, so a narrow number gives a circle. At w 16 centring on the
    // circle's edge would put the left side at Diameter - 4, but the limit that keeps the badge
    // inside the widget is Diameter - 7, so it sits flush with the right edge. Its top comes to 10
    // - 4 - 8 + 2 = 0.
    const int w = std::max(h, fm.horizontalAdvance(text) + 8);
    // On the circle's top-right corner, 4 px above it.
    const QRectF pill(std::min(c.right() - w / 2.0, width() - qreal(w)), c.top() - 4 - h / 2.0 + 2, w, h);
    p.setBrush(QColor(0xF4, 0x43, 0x36));
    p.drawRoundedRect(pill, h / 2.0, h / 2.0);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, text);
}

void JumpToBottomButton::mouseReleaseEvent(QMouseEvent *e)
{
    // The release decides, so sliding off before letting go cancels the click. The area is the
    // circle's bounding square grown by 4 px, which starts at y 6; the badge's topmost strip does
    // not react.
    if (e->button() == Qt::LeftButton && circleRect().adjusted(-4, -4, 4, 4).contains(e->position().toPoint()))
        emit clicked();
}

SelectionBar::SelectionBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SelectionBar"));
    setFixedHeight(Height);
    // The four equal stretches share what the fixed buttons leave: at 390 px each gets (390 - 3 *
    // 90) / 4 = 30.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QColor ink(0x33, 0x33, 0x33);
    m_forward = new BarAction(chatIcon(ChatIcon::Forward, 22, ink), QStringLiteral("转发"), this);
    m_delete = new BarAction(lineIcon(LineIcon::Delete, 22, ink), QStringLiteral("删除"), this);
    m_cancel = new BarAction(lineIcon(LineIcon::Close, 22, ink), QStringLiteral("取消"), this);
    row->addStretch(1);
    row->addWidget(m_forward);
    row->addStretch(1);
    row->addWidget(m_delete);
    row->addStretch(1);
    row->addWidget(m_cancel);
    row->addStretch(1);
}

void SelectionBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The buttons fill the bar's whole height but paint no background of their own, so this line
    // stays visible through them.
    p.fillRect(QRect(0, 0, width(), 1), kLine);
}

QuitBar::QuitBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QuitBar"));
    setFixedHeight(Height);
    // The painted notice is not readable by assistive tools, so it is repeated as the accessible
    // name; both strings must be changed together.
    setAccessibleName(QStringLiteral("您已退出群聊"));
}

void QuitBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0xF7, 0xF7, 0xF7));
    p.fillRect(QRect(0, 0, width(), 1), kLine);
    p.setFont(pixelFont(14));
    p.setPen(kGrey);
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("您已退出群聊"));
}

} // namespace mobile
