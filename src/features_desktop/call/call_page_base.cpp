/*
 * Builds the layout that the call pages share and decides how such a page leaves the navigator.
 * Subclasses fill the column of name, tag, status, notice and controls through the protected
 * setters. A page either pops itself through closeSelf() or is taken off by something else, which
 * onPagesChanged() notices and answers with minimize(). Both ways end in detachFromStore(), which
 * cuts the store's signals once and then runs the onClosed() hook. The flags m_onStack, m_leaving
 * and m_detached keep these cases apart.
 */
#include "features_desktop/call/call_page_base.h"

#include "core/store/call_store.h"
#include "widgets/app_navigator.h"
#include "widgets/pc/desktop_title_bar.h"
#include "utils/shown_text.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

CallPageBase::CallPageBase(const QString &hint, QWidget *parent) : QWidget(parent)
{
    // Lets the page hold the keyboard focus, which the code that opens it hands over with
    // setFocus(); the round controls refuse focus for the same reason.
    setFocusPolicy(Qt::StrongFocus);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 48);

    auto *top = new QHBoxLayout();
    auto *minimise = new QPushButton(this);
    minimise->setObjectName(QStringLiteral("CallMinimize"));
    minimise->setAccessibleName(QStringLiteral("最小化"));
    minimise->setIcon(callIcon(CallIcon::Minimize, 22, Qt::white));
    minimise->setIconSize(QSize(22, 22));
    minimise->setFixedSize(36, 36);
    minimise->setCursor(Qt::PointingHandCursor);
    minimise->setStyleSheet(QStringLiteral("QPushButton{background:rgba(255,255,255,0.12);border:none;"
                                           "border-radius:10px;}"));
    connect(minimise, &QPushButton::clicked, this, [this] { minimize(); });
    top->addWidget(minimise);
    top->addStretch();
    col->addLayout(top);
    col->addStretch(2);

    auto *avatar = new QLabel(this);
    avatar->setPixmap(callIcon(CallIcon::Person, 52, QColor(0xC8, 0xD0, 0xD8)));
    avatar->setFixedSize(96, 96);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setStyleSheet(QStringLiteral("background:#2A3440;border-radius:48px;"));
    col->addWidget(avatar, 0, Qt::AlignHCenter);
    col->addSpacing(16);

    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("CallPeerName"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setStyleSheet(QStringLiteral("color:white;font-size:22px;font-weight:600;"));
    col->addWidget(m_name);
    m_peerMark = new QLabel(this);
    m_peerMark->setObjectName(QStringLiteral("CallPeerMark"));
    m_peerMark->setTextFormat(Qt::PlainText);
    m_peerMark->setStyleSheet(QStringLiteral("color:#FFB347;background:rgba(255,179,71,0.16);font-size:12px;"
                                             "border-radius:9px;padding:2px 10px;"));
    m_peerMark->hide();
    col->addSpacing(6);
    col->addWidget(m_peerMark, 0, Qt::AlignHCenter);
    col->addSpacing(4);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("CallStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setAlignment(Qt::AlignCenter);
    // Kept as a member because setStatus() animates its opacity. The label owns the effect once
    // setGraphicsEffect() has taken it.
    m_statusOpacity = new QGraphicsOpacityEffect(m_status);
    m_statusOpacity->setOpacity(1.0);
    m_status->setGraphicsEffect(m_statusOpacity);
    col->addWidget(m_status);
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("CallNotice"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setStyleSheet(QStringLiteral("color:#F0A040;font-size:13px;"));
    m_notice->hide();
    col->addWidget(m_notice);
    col->addSpacing(8);

    auto *hintLabel = new QLabel(hint, this);
    hintLabel->setAlignment(Qt::AlignCenter);
    hintLabel->setStyleSheet(QStringLiteral("color:#6E7A86;font-size:12px;"));
    col->addWidget(hintLabel);
    col->addStretch(3);

    // The controls get a widget of their own so that setControlsEnabled() can dim and block the
    // whole row in one go.
    m_controlRow = new QWidget(this);
    m_controls = new QHBoxLayout(m_controlRow);
    m_controls->setContentsMargins(0, 0, 0, 0);
    m_controls->setSpacing(0);
    m_rowOpacity = new QGraphicsOpacityEffect(m_controlRow);
    m_rowOpacity->setOpacity(1.0);
    m_controlRow->setGraphicsEffect(m_rowOpacity);
    col->addWidget(m_controlRow);

    // Call pages stand on the window's navigator.
    if (AppNavigator *nav = AppNavigator::root())
        connect(nav, &AppNavigator::pagesChanged, this, &CallPageBase::onPagesChanged);
}

QString CallPageBase::nameText() const { return m_name->text(); }
QString CallPageBase::statusText() const { return m_status->text(); }
// Asks isHidden() rather than isVisible(): while the page itself is not on screen, isVisible()
// would be false even for a notice that has been set.
QString CallPageBase::noticeText() const { return m_notice->isHidden() ? QString() : m_notice->text(); }
QString CallPageBase::peerMarkText() const { return m_peerMark->isHidden() ? QString() : m_peerMark->text(); }

namespace {
const QString kStrangerMark = QStringLiteral("非好友");
QString peerName(const QString &fallback)
{
    const QString nick = CallStore::instance().peerNick();
    return nick.isEmpty() ? fallback : nick;
}
} // namespace

// Name and tag are set together on each call, so the tag disappears again once the store no longer
// reports a stranger.
void CallPageBase::showPeer(const QString &fallback)
{
    setName(peerName(fallback));
    const bool stranger = CallStore::instance().peerIsStranger();
    m_peerMark->setText(stranger ? kStrangerMark : QString());
    m_peerMark->setVisible(stranger);
}

// For a stranger with the nick "abc" this gives "非好友 · abc", otherwise just "abc". The name is
// passed on uncut, unlike the one in the page's own label.
QString CallPageBase::bubbleTitle(const QString &fallback)
{
    const QString name = peerName(fallback);
    return CallStore::instance().peerIsStranger() ? kStrangerMark + QStringLiteral(" · ") + name : name;
}

void CallPageBase::setNotice(const QString &text)
{
    m_notice->setText(text);
    m_notice->setVisible(!text.isEmpty());
}

// The two digits are a minimum width, not a limit: 75 gives "01:15", 6000 gives "100:00" and -3
// gives "00:00".
QString CallPageBase::fmt(int seconds)
{
    const int s = qMax(0, seconds);
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Does nothing and returns false unless this page is on top, so a late call can't pop a page above
// it. m_leaving is up only during pop(): a pagesChanged arriving then finds the page gone from the
// stack and would otherwise take it for a removal and call minimize(). If pop() refuses, the page
// stays connected to the store.
bool CallPageBase::closeSelf()
{
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav || nav->currentPage() != this)
        return false;
    // Leaving by itself: the pop is no page taken away.
    m_leaving = true;
    const bool popped = nav->pop();
    m_leaving = false;
    if (popped)
        detachFromStore();
    return popped;
}

void CallPageBase::detachFromStore()
{
    if (m_detached)
        return;
    // Raised before onClosed() runs, so a call coming back in here returns at the check above and
    // the hook runs once per page.
    m_detached = true;
    // Until its deferred deletion a popped page must not act on the call any more.
    disconnect(&CallStore::instance(), nullptr, this, nullptr);
    onClosed();
}

bool CallPageBase::allowUserBack()
{
    // onBack() does the real work and may pop the page itself through closeSelf(); returning false
    // only keeps the navigator from popping as well.
    onBack();
    return false;
}

void CallPageBase::onPagesChanged()
{
    const AppNavigator *nav = AppNavigator::of(this);
    if (nav && nav->pages().contains(this)) {
        m_onStack = true;
        return;
    }
    // m_onStack matters for a page that is built but not yet pushed: it is missing from the stack
    // too, and without the flag a page change at that moment would minimise it.
    if (!nav || !m_onStack || m_leaving || m_detached)
        return;
    const QList<QWidget *> pages = nav->pages();
    // When another call page is on the stack, as after a replace(), the call already has its page
    // and a bubble would be a second one. This page is still detached below.
    const bool otherCallPage =
        std::any_of(pages.cbegin(), pages.cend(), [](QWidget *p) { return qobject_cast<CallPageBase *>(p); });
    // minimize() shows the bubble of a call still running (its own pop does nothing now).
    if (!otherCallPage)
        minimize();
    detachFromStore();
}

void CallPageBase::closeSoon()
{
    // A page may ask to close while its constructor runs, before it has been pushed, when
    // closeSelf() would not find it on top. The zero timer fires only after the pushing code has
    // returned to the event loop.
    QPointer<CallPageBase> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->closeSelf();
    });
}

CallControl::CallControl(unsigned fill, QWidget *parent) : QPushButton(parent), m_fill(fill)
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(96, 112);
    setFocusPolicy(Qt::NoFocus); // the page keeps the keys
}

void CallControl::set(CallIcon icon, const QString &label, bool on)
{
    m_icon = icon;
    m_label = label;
    m_on = on;
    // The label is painted by hand and never set as button text, so a screen reader gets it only
    // from here.
    setAccessibleName(label);
    setToolTip(label);
    update();
}

void CallControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    constexpr int kDisc = 68;
    // In the fixed 96 x 112 control the disc starts at x = (96 - 68) / 2 = 14 and y = 2 and ends
    // at y = 70. The label then gets the 34 pixels from y = 78 down.
    const QRectF disc((width() - kDisc) / 2.0, 2, kDisc, kDisc);
    // A fixed colour wins over the on state. fromRgba() reads the top byte as alpha, so callers
    // pass it too, as in 0xFFE53935; with a zero top byte the disc would be invisible.
    QColor fill = m_fill ? QColor::fromRgba(m_fill) : (m_on ? QColor(0x1F, 0xB8, 0xD0) : QColor(0x2A, 0x34, 0x40));
    if (isDown())
        fill = fill.darker(120);
    else if (underMouse())
        fill = fill.lighter(115);
    if (m_on && !m_fill) { // the glow of a tile that is on
        // Painted before the disc, which then covers all of the glow but its rim.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1F, 0xB8, 0xD0, 0x40));
        p.drawEllipse(disc.adjusted(-4, -4, 4, 4));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(disc);
    constexpr int kIcon = 32;
    p.drawPixmap(QPointF(disc.center().x() - kIcon / 2.0, disc.center().y() - kIcon / 2.0),
                 callIcon(m_icon, kIcon, Qt::white));
    QFont f = font();
    f.setPixelSize(14);
    p.setFont(f);
    p.setPen(QColor(0xE6, 0xEA, 0xEE));
    p.drawText(QRectF(0, disc.bottom() + 8, width(), height() - disc.bottom() - 8), Qt::AlignHCenter | Qt::AlignTop,
               m_label);
}

CallControl *CallPageBase::addControl(const QString &name, CallIcon icon, const QString &label, unsigned color)
{
    auto *button = new CallControl(color, m_controlRow);
    button->setObjectName(name);
    button->set(icon, label, false);
    // A stretch before the first control and one after each control space the row evenly: two
    // controls share three equal gaps, three controls share four.
    if (m_controls->count() == 0)
        m_controls->addStretch();
    m_controls->addWidget(button, 0, Qt::AlignBottom);
    m_controls->addStretch();
    return button;
}

void CallPageBase::setName(const QString &name)
{
    // The cut uses the page width at the time of the call, less 64 pixels but at least 120, so a
    // 400 pixel page leaves 336. nameText() returns the name as cut here.
    m_name->setText(showntext::elided(m_name->fontMetrics(), name, Qt::ElideRight, qMax(120, width() - 64)));
}

void CallPageBase::setStatus(const QString &text, const QString &color, bool bold)
{
    // Applied before the text comparison, so a new colour or weight takes effect even when the
    // wording stays the same.
    m_status->setStyleSheet(QStringLiteral("color:%1;font-size:15px;font-weight:%2;").arg(color, bold ? "700" : "400"));
    if (m_status->text() == text)
        return;
    m_status->setText(text);
    if (!isVisible())
        return;
    // Only the new text fades in, from 0.3 to full opacity. The animation belongs to the label and
    // deletes itself when it ends, so none pile up while a running duration changes the text again
    // and again.
    auto *fade = new QPropertyAnimation(m_statusOpacity, "opacity", m_status);
    fade->setDuration(180);
    fade->setStartValue(0.3);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void CallPageBase::setControlsEnabled(bool enabled)
{
    m_rowOpacity->setOpacity(enabled ? 1.0 : 0.55);
    // The attribute also covers the buttons inside the row, so clicks pass them by while they stay
    // enabled and keep their look. Keys don't reach them either, as they take no focus.
    m_controlRow->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

void CallPageBase::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient bg(0, 0, 0, height());
    bg.setColorAt(0, QColor(0x10, 0x16, 0x1D));
    bg.setColorAt(1, QColor(0x05, 0x08, 0x0B));
    p.fillRect(rect(), bg);
    QRadialGradient glow(QPointF(width() / 2.0, height() * 0.3), width() * 0.5);
    glow.setColorAt(0, QColor(0x1F, 0xB8, 0xD0, 0x38));
    glow.setColorAt(1, QColor(0x1F, 0xB8, 0xD0, 0));
    p.fillRect(rect(), glow);
}

void CallPageBase::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The page covers the whole window; in the frameless desktop window that would take
    // the title bar with it, so the page brings its own: move, minimise, close.
    if (m_titleBar || !(window()->windowFlags() & Qt::FramelessWindowHint) || window() == this)
        return;
    m_titleBar = new DesktopTitleBar(QStringLiteral("澄话"), this);
    m_titleBar->setGeometry(0, 0, width(), DesktopTitleBar::kHeight);
    m_titleBar->show();
    QMargins m = layout()->contentsMargins();
    m.setTop(m.top() + DesktopTitleBar::kHeight);
    layout()->setContentsMargins(m);
}

void CallPageBase::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // The bar lies outside the layout, which only leaves room for it in the top margin, so its
    // width has to follow the page by hand.
    if (m_titleBar)
        m_titleBar->setGeometry(0, 0, width(), DesktopTitleBar::kHeight);
}
