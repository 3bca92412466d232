/*
 * Builds a tappable switch row and a spinner with a text below it. A tap on the row emits toggled
 * with the negated value but leaves the switch as it is, so the owner must call setValue to show
 * the new state. The spinner's timer advances m_angle and asks for a repaint, from show to hide.
 */
#include "widgets/switch_cell.h"

#include "widgets/theme.h"
#include "widgets/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

SwitchCell::SwitchCell(const QString &title, bool value, std::function<void(bool)> onChanged, QWidget *parent)
    : Pressable(parent)
{
    setObjectName(QStringLiteral("SwitchCell"));
    setBackground(Qt::white);
    setPressedShade(Theme::color(Theme::kPressShade));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    auto *label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setText(title);
    // The title as SettingCell sets it: switch rows stand among those rows.
    QFont f = label->font();
    f.setPixelSize(Theme::kFontBody + 2);
    label->setFont(f);
    row->addWidget(label, 1);
    m_switch = new ToggleSwitch(value, {}, this);
    m_switch->setOffColor(Theme::color(Theme::kSwitchCellOff));
    // The row takes every click, the switch's too, so one tap asks once.
    m_switch->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_switch);
    if (onChanged)
        connect(this, &SwitchCell::toggled, this, std::move(onChanged));
    setOnTap([this] { emit toggled(!m_switch->value()); });
}

void SwitchCell::setValue(bool on) { m_switch->setValue(on); }

LoadingWidget::LoadingWidget(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    setObjectName(QStringLiteral("LoadingWidget"));
}

// The spinner turns only while it is shown.
void LoadingWidget::showEvent(QShowEvent *)
{
    // A non-zero id means a running timer, so a second show event starts no other one.
    if (!m_timer)
        m_timer = startTimer(16);
}

void LoadingWidget::hideEvent(QHideEvent *)
{
    if (m_timer)
        killTimer(m_timer);
    m_timer = 0;
}

void LoadingWidget::timerEvent(QTimerEvent *)
{
    // 6 degrees every 16 ms make a full turn in 60 ticks, about 960 ms.
    m_angle = (m_angle + 6) % 360;
    update();
}

void LoadingWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPixelSize(Theme::kFontBody);
    p.setFont(f);
    const int d = 28;
    const int textH = QFontMetrics(f).height();
    // Circle, 12 px gap and text are centred as one block: with a height of 100 and text 20 high,
    // top is 20.
    const int top = (height() - (d + 12 + textH)) / 2;
    const QRectF ring((width() - d) / 2.0, top, d, d);
    p.setPen(QPen(Theme::color(Theme::kGreen), 2.5, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts sixteenths of a degree counterclockwise, so the minus turns the arc
    // clockwise.
    p.drawArc(ring, -m_angle * 16, 270 * 16);
    p.setPen(Theme::color(Theme::kTextHint));
    p.drawText(QRect(0, top + d + 12, width(), textH), Qt::AlignHCenter, m_text);
}
