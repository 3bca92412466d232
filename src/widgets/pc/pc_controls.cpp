/*
 * Implements the desktop controls: a destructive button with an animated tint, a restyled switch
 * row, a button that can show it is busy, and the parts of a search bar. The two painted buttons
 * keep a little state, and their paint handlers work out the colours from it. State changes end in
 * update(), either directly or through the tint animation. The search helpers only build and style
 * widgets; reacting to their signals is left to the caller.
 */
#include "widgets/pc/pc_controls.h"

#include "widgets/pc/line_icons.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVariantAnimation>

PcDangerButton::PcDangerButton(const QString &label, std::function<void()> onPressed, int width, QWidget *parent)
    : QAbstractButton(parent), m_anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("PcDangerButton"));
    setText(label);
    setFixedSize(width, 40);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    QFont f = font();
    f.setPixelSize(Theme::kFontBody);
    setFont(f);
    m_anim->setDuration(Theme::kHoverAnimMs);
    // Each animation step stores the tint and repaints, so m_tint holds what is on screen at that
    // moment.
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_tint = v.toReal();
        update();
    });
    // QAbstractButton clears the pressed state when the pointer leaves before release
    // and then sends no click.
    connect(this, &QAbstractButton::pressed, this, &PcDangerButton::retint);
    connect(this, &QAbstractButton::released, this, &PcDangerButton::retint);
    // An empty function is not connected, because calling one on a click would throw
    // std::bad_function_call.
    if (onPressed)
        connect(this, &QAbstractButton::clicked, this, std::move(onPressed));
}

void PcDangerButton::retint()
{
    // Starts from the present tint, not from 0 or 1, so a change of direction does not jump: if
    // the pointer leaves at 0.4, the tint fades from 0.4 to 0. Both ends are qreal, as
    // QVariantAnimation needs the same type to interpolate.
    const qreal target = isTinted() ? 1.0 : 0.0;
    m_anim->stop();
    m_anim->setStartValue(m_tint);
    m_anim->setEndValue(target);
    m_anim->start();
}

void PcDangerButton::enterEvent(QEnterEvent *e)
{
    QAbstractButton::enterEvent(e);
    m_hover = true;
    retint();
}

void PcDangerButton::leaveEvent(QEvent *e)
{
    QAbstractButton::leaveEvent(e);
    m_hover = false;
    // isTinted() also counts the pressed state, so hover and down are both cleared before retint()
    // picks its target; otherwise the fade could head for 1.
    setDown(false);
    retint();
}

void PcDangerButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor red = Theme::color(Theme::kDanger);
    QColor fill = Qt::white;
    const QColor tint = Theme::color(Theme::kDangerTint);
    // Mixes the danger colour over white by hand, which gives an opaque fill. A channel of 0.2 at
    // a = 0.5 becomes 1 - 0.8 * 0.5 = 0.6, and a = 0 leaves plain white.
    const qreal a = tint.alphaF() * m_tint;
    fill = QColor::fromRgbF(1 - (1 - red.redF()) * a, 1 - (1 - red.greenF()) * a, 1 - (1 - red.blueF()) * a);
    QColor border = Theme::color(Theme::kDangerBorder);
    // At full tint the border moves 30% of the way to red: a channel of 0.9 heading for 0.5 ends
    // at 0.9 - 0.4 * 0.3 = 0.78.
    border = QColor::fromRgbF(border.redF() + (red.redF() - border.redF()) * 0.3 * m_tint,
                              border.greenF() + (red.greenF() - border.greenF()) * 0.3 * m_tint,
                              border.blueF() + (red.blueF() - border.blueF()) * 0.3 * m_tint);
    QPainterPath path;
    // The half-pixel inset puts the 1 px pen on pixel centres, so the straight edges stay sharp
    // and are not cut off by the widget's border.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(path, fill);
    p.setPen(QPen(border, 1));
    p.drawPath(path);
    p.setPen(red);
    p.drawText(rect(), Qt::AlignCenter, text());
}

PcSwitchRow::PcSwitchRow(const QString &title, bool value, std::function<void(bool)> onChanged, QWidget *parent)
    : SwitchCell(title, value, std::move(onChanged), parent)
{
    setObjectName(QStringLiteral("PcSwitchRow"));
    setFixedHeight(46);
    setBackground(Qt::transparent);
    setHoverShade(Theme::color(Theme::kHoverShade));
    setPressedShade(Theme::color(Theme::kHoverShade));
    setRadius(8);
    // Needs the base constructor to have installed the layout and the switch already, as both are
    // used without a null check.
    layout()->setContentsMargins(12, 0, 12, 0);
    toggle()->setOffColor(Theme::color(Theme::kSwitchOff));
}

PcBusyButton::PcBusyButton(const QString &label, int width, int height, qreal radius, QWidget *parent)
    : QAbstractButton(parent), m_radius(radius), m_busyFill(Theme::color(Theme::kDisabledGrey))
{
    setText(label);
    if (width > 0)
        setFixedSize(width, height);
    else {
        setFixedHeight(height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
    m_spinner = new Spinner(16, Qt::white, this, 2);
    m_spinner->hide();
}

void PcBusyButton::setBusy(bool busy)
{
    m_busy = busy;
    // Disabling is what blocks clicks while busy. Note that setBusy(false) always enables the
    // button, so a caller that wants it disabled for another reason must do that afterwards.
    setEnabled(!busy);
    m_spinner->setVisible(busy);
    update();
}

QColor PcBusyButton::fill() const
{
    // Busy is tested first because a busy button is also disabled; in the other order the busy
    // fill would never be seen and the search button would turn grey.
    if (m_busy)
        return m_busyFill;
    if (!isEnabled())
        return Theme::color(Theme::kDisabledGrey);
    return isDown() ? QColor(0x06, 0xAD, 0x56) : Theme::color(Theme::kGreen);
}

void PcBusyButton::resizeEvent(QResizeEvent *e)
{
    QAbstractButton::resizeEvent(e);
    // 16 is the spinner size given in the constructor, and both must change together. In a 64 x 36
    // button the ring goes to (24, 10).
    m_spinner->move((width() - 16) / 2, (height() - 16) / 2);
}

void PcBusyButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(path, fill());
    // The label is left out because the spinner, a child widget, is shown in the same place.
    if (m_busy)
        return;
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text());
}

PcSearchButton::PcSearchButton(QWidget *parent) : PcBusyButton(QStringLiteral("搜索"), 64, 36, 8, parent)
{
    setObjectName(QStringLiteral("PcSearchButton"));
    setBusyFill(Theme::color(Theme::kGreen));
}

namespace pcsearch {

QLineEdit *addField(QHBoxLayout *row, QWidget *parent, const QString &placeholder)
{
    auto *icon = new QLabel(parent);
    icon->setPixmap(lineIcon(LineIcon::Search, 16, QColor(0x9E, 0x9E, 0x9E)));
    row->addWidget(icon);
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;font-size:13px;color:#1F1F1F;}"));
    row->addWidget(field, 1);
    return field;
}

QToolButton *clearButton(QWidget *parent)
{
    auto *clear = new QToolButton(parent);
    clear->setFixedSize(18, 18);
    clear->setCursor(Qt::PointingHandCursor);
    clear->setText(QStringLiteral("×"));
    // A radius of 9 is half the fixed 18 px side, which makes the square a circle.
    clear->setStyleSheet(
        QStringLiteral("QToolButton{background:#D6D6D6;border-radius:9px;color:white;font-size:12px;border:none;}"));
    // Nothing is connected here: the caller shows and hides the button as the text changes and
    // handles its click.
    clear->hide();
    return clear;
}

} // namespace pcsearch
