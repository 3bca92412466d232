/*
 * Records a voice message while a button is held: one shared object keeps the recording, a view
 * laid over the navigator paints it, and the button turns mouse input into calls on that object. A
 * press held long enough starts the recorder, moves set the cancel zone, and the release sends or
 * cancels; a time limit, a recorder failure or a forced cancel can end it sooner. Each end clears
 * m_recording before it runs a callback, so a second end arriving meanwhile does nothing, and
 * finishes with cleanup(). Its changed() signal is how buttons learn that the recording is over.
 */
#include "features/chat/voice/voice_record_overlay.h"

#include "core/audio/audio_service.h"
#include "platform/haptics.h"
#include "widgets/app_navigator.h"
#include "widgets/pixel_font.h"
#include "widgets/pc/line_icons.h"
#include "widgets/colour_mix.h"
#include "widgets/top_toast.h"

#include <QApplication>
#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QVariantAnimation>

namespace mobile {

namespace {

const QColor kCard(0x33, 0x33, 0x33, 235);
const QColor kCardCancel(0xE5, 0x39, 0x35, 235);
const QColor kBlue(0x1E, 0x88, 0xE5);

// The press held on the button before its recording shows: nothing to see, a layer of the
// back all the same.
class PressLayer : public QWidget, public BackLayer
{
public:
    PressLayer(QWidget *button, std::function<void()> cancel) : QWidget(button), m_cancel(std::move(cancel))
    {
        // With no size and no mouse input of its own, the layer leaves the running press to the
        // button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(0, 0);
    }
    bool dismissByBack() override
    {
        m_cancel();
        return true;
    }

private:
    std::function<void()> m_cancel;
};

} // namespace

// ---- VoiceRecordOverlay ----

VoiceRecordOverlay &VoiceRecordOverlay::instance()
{
    // Never deleted, so a button destroyed late in shutdown can still call it from its destructor.
    static VoiceRecordOverlay *s = new VoiceRecordOverlay;
    return *s;
}

VoiceRecordOverlay::VoiceRecordOverlay()
{
    connect(&m_tickTimer, &QTimer::timeout, this, &VoiceRecordOverlay::tick);
    // Repaints even when the level is unchanged: the view draws new random bar heights at each
    // paint, which keeps the bars moving.
    connect(&m_volumeTimer, &QTimer::timeout, this, [this] {
        m_volume = AudioService::instance().getVolumeLevel();
        if (m_view)
            m_view->refresh();
    });
    // The microphone turned out missing or refused once it opened (the card shows from the
    // press on): the recording ends as a cancel does, and the user is told why.
    connect(&AudioService::instance(), &AudioService::recordingFailed, this, [this](const QString &reason) {
        // A failure reported after the hold has ended has nothing left to end.
        if (!m_recording)
            return;
        m_recording = false;
        hide();
        if (m_onCancel)
            m_onCancel();
        // Leaves m_context alone, so the toast below can still use it.
        cleanup();
        if (m_context)
            TopToast::show(m_context, reason);
    });
}

// Starts the recorder, then the timers and the card. On failure nothing is stored and m_recording
// stays false, so a caller learns the outcome from recording().
void VoiceRecordOverlay::startRecord(QWidget *context, std::function<void()> onCancel, SendAction onSend)
{
    if (m_recording)
        return;
    // The recorder first: when it cannot start there is no recording to show (no card, no
    // timers), only the reason.
    const QString error = AudioService::instance().start();
    if (!error.isEmpty()) {
        qDebug().noquote() << "[Voice] ❌ 录音未开始:" << error;
        TopToast::show(context, error);
        return;
    }
    m_recording = true;
    m_context = context;
    m_elapsed = 0;
    m_volume = 0;
    m_inCancelZone = false;
    m_started.start();
    // An invalid timer lets the first move be evaluated at once, without waiting out ZoneEvalMs.
    m_lastUpdate.invalidate();
    m_onCancel = std::move(onCancel);
    m_onSend = std::move(onSend);
    m_tickTimer.start(m_tickMs);
    m_volumeTimer.start(VolumeMs);
    AppNavigator *nav = AppNavigator::of(context);
    // Without a navigator above the context the recording runs with no card, which is one reason
    // m_view is tested before each use.
    if (nav) {
        auto *view = new VoiceRecordView;
        nav->addOverlay(view);
        view->setGeometry(nav->rect());
        // The view is the connection's context object, so the connection ends with it and the
        // lambda never meets a deleted view.
        connect(nav, &AppNavigator::resized, view, [view](QSize s) { view->setGeometry(QRect(QPoint(), s)); });
        m_view = view;
    }
    emit changed();
}

void VoiceRecordOverlay::tick()
{
    if (!m_recording)
        return;
    ++m_elapsed;
    if (m_view)
        m_view->refresh();
    emit changed();
    // True from the tick that brings m_elapsed to MaxSeconds. If a listener of changed() ended the
    // recording just above, cleanup() has set m_elapsed to 0 and this does not fire.
    if (m_elapsed > MaxSeconds - 1)
        autoFinish();
}

// Decides whether the finger is far enough above the press point to cancel. Evaluated at most once
// per ZoneEvalMs, so the stored zone can lag behind the finger.
void VoiceRecordOverlay::updateCancelGesture(const QPoint &globalPos)
{
    if (!m_recording)
        return;
    if (m_lastUpdate.isValid() && m_lastUpdate.elapsed() < ZoneEvalMs)
        return;
    m_lastUpdate.start();
    // Screen y grows downwards, so sliding up gives a negative difference: a press at 700 and a
    // finger at 600 give -100, inside the zone if CancelDistance is below 100.
    const bool inZone = globalPos.y() - startOffset.y() < -CancelDistance;
    // Only a crossing goes on, so the haptic click comes once per entry or exit and not with each
    // move.
    if (inZone == m_inCancelZone)
        return;
    m_inCancelZone = inZone;
    haptics::selectionClick();
    if (m_view)
        m_view->refresh();
    emit changed();
}

qint64 VoiceRecordOverlay::recordedSeconds() const
{
    // Whole seconds, rounded down but at least 1: 400 ms gives 1, 2900 ms gives 2. Once cleanup()
    // has invalidated the timer the answer is 1, so callers ask before it.
    return std::max<qint64>(1, m_started.isValid() ? m_started.elapsed() / 1000 : 0);
}

void VoiceRecordOverlay::finish(const QPoint &globalPos)
{
    if (!m_recording)
        return;
    m_recording = false;
    hide();
    // The release point decides, not the last evaluated zone.
    const int dy = globalPos.y() - startOffset.y();
    // The same strict comparison as in updateCancelGesture: a slide of exactly CancelDistance
    // still sends.
    if (dy < -CancelDistance) {
        haptics::lightImpact();
        AudioService::instance().cancel();
        if (m_onCancel)
            m_onCancel();
    } else {
        haptics::mediumImpact();
        // Read before stop(), so the time stopping takes is not counted.
        const qint64 seconds = recordedSeconds();
        const QString path = AudioService::instance().stop();
        // An empty path means there is no clip to send; neither callback runs then.
        if (!path.isEmpty()) {
            haptics::mediumImpact();
            if (m_onSend)
                m_onSend(path, seconds);
        }
    }
    cleanup();
}

// Ends the recording without a release point, for a back press or a button that is hidden or
// destroyed. Does nothing when no recording runs, so callers need not check.
void VoiceRecordOverlay::forceCancel()
{
    if (!m_recording)
        return;
    m_recording = false;
    hide();
    haptics::lightImpact();
    AudioService::instance().cancel();
    if (m_onCancel)
        m_onCancel();
    cleanup();
}

// Has no test of its own: tick() calls it only while a recording runs.
void VoiceRecordOverlay::autoFinish()
{
    m_recording = false;
    hide();
    haptics::mediumImpact();
    // The 60th tick ends a 60-second clip: a tick a few milliseconds early (coarse timers
    // fire up to 5 % early) must not label it 59″.
    const qint64 seconds = std::max(recordedSeconds(), qint64(m_elapsed));
    const QString path = AudioService::instance().stop();
    if (!path.isEmpty() && m_onSend)
        m_onSend(path, seconds);
    cleanup();
}

void VoiceRecordOverlay::hide()
{
    // Hidden at once: a back pressed before it is deleted is no longer its.
    if (m_view) {
        m_view->hide();
        // Deferred because the call may come from the view's own dismissByBack(), which still has
        // to return.
        m_view->deleteLater();
    }
    // Cleared now, not at the deletion, so no later refresh() reaches the closing view.
    m_view = nullptr;
}

// Resets what the card and the buttons show. Callers clear m_recording first: the changed() at the
// end makes the button that owned the hold read it and let go.
void VoiceRecordOverlay::cleanup()
{
    m_tickTimer.stop();
    m_volumeTimer.stop();
    m_volume = 0;
    m_elapsed = 0;
    m_inCancelZone = false;
    m_started.invalidate();
    emit changed();
}

QString VoiceRecordOverlay::statusText() const
{
    // The cancel text goes before the countdown, so a finger in the zone reads what its release
    // will do even in the last seconds.
    if (m_inCancelZone)
        return QStringLiteral("松开手指，取消发送");
    const int left = MaxSeconds - m_elapsed;
    if (left <= WarnSeconds)
        return QStringLiteral("还剩 %1 秒").arg(left);
    return QStringLiteral("正在录音中...");
}

QString VoiceRecordOverlay::hintText() const
{
    return m_inCancelZone ? QStringLiteral("上滑已进入取消区域") : QStringLiteral("松开发送，上滑取消");
}

// ---- VoiceRecordView ----

VoiceRecordView::VoiceRecordView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VoiceRecordOverlay"));
    // The press stays with the button underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Two animations follow the same switch at different speeds: the card's colour in 80 ms, the
    // icon's cross-fade in 150 ms. Running from 0 to 0 at first, they stand for "outside the
    // zone".
    m_zone = new QVariantAnimation(this);
    m_zone->setDuration(80);
    m_icon = new QVariantAnimation(this);
    m_icon->setDuration(150);
    for (QVariantAnimation *a : {m_zone, m_icon}) {
        a->setStartValue(0.0);
        a->setEndValue(0.0);
        connect(a, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
}

bool VoiceRecordView::dismissByBack()
{
    VoiceRecordOverlay::instance().forceCancel();
    return true;
}

void VoiceRecordView::refresh()
{
    const bool zone = VoiceRecordOverlay::instance().inCancelZone();
    // refresh() also comes with each volume reading and each second, so the animations restart
    // only when the zone has flipped.
    if (zone != m_lastZone) {
        m_lastZone = zone;
        for (QVariantAnimation *a : {m_zone, m_icon}) {
            // Starts from where the animation stands: a finger that leaves the zone at 0.4 fades
            // from 0.4 to 0 without a jump.
            const double from = a->currentValue().isValid() ? a->currentValue().toDouble() : (zone ? 0.0 : 1.0);
            a->stop();
            a->setStartValue(from);
            a->setEndValue(zone ? 1.0 : 0.0);
            a->start();
        }
    }
    update();
}

QRect VoiceRecordView::cardRect() const
{
    // The paddings and row heights paintEvent steps through from top to bottom, 218 in all; a
    // change to a row there has to be made here too.
    const int h = 20 + 48 + 12 + 60 + 12 + 22 + 6 + 18 + 20;
    return QRect((width() - CardWidth) / 2, (height() - h) / 2, CardWidth, h);
}

void VoiceRecordView::paintEvent(QPaintEvent *)
{
    const VoiceRecordOverlay &rec = VoiceRecordOverlay::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 90));
    const QRect card = cardRect();
    const qreal zone = m_zone->currentValue().isValid() ? m_zone->currentValue().toDouble() : 0.0;
    const qreal icon = m_icon->currentValue().isValid() ? m_icon->currentValue().toDouble() : 0.0;
    p.setPen(Qt::NoPen);
    p.setBrush(mixColour(kCard, kCardCancel, zone));
    p.drawRoundedRect(card, 16, 16);

    int y = card.top() + 20;
    const QRect iconRect(card.center().x() - 24, y, 48, 48);
    p.setOpacity(1 - icon);
    p.drawPixmap(iconRect, lineIcon(LineIcon::Mic, 48, Qt::white));
    p.setOpacity(icon);
    p.drawPixmap(iconRect, lineIcon(LineIcon::Close, 48, Qt::white));
    // Outside the zone `icon` is 0, so without this reset the bars and both texts would be
    // invisible.
    p.setOpacity(1);
    y += 48 + 12;

    // Seven bars of 6 px with 2 px either side, random heights under the volume.
    const int rowW = 7 * 10;
    int x = card.center().x() - rowW / 2;
    QRandomGenerator *rng = QRandomGenerator::global();
    p.setBrush(QColor(0x4C, 0xAF, 0x50));
    for (int i = 0; i < 7; ++i) {
        // At volume 0.5 and a random 0.8 the bar is 24 px high and starts 18 px down, centred in
        // the 60 px row. Silence leaves the 6 px minimum, a dot.
        const qreal h = std::max(6.0, rec.volume() * 60 * rng->generateDouble());
        p.drawRoundedRect(QRectF(x + 2, y + (60 - h) / 2, 6, h), 3, 3);
        x += 10;
    }
    y += 60 + 12;

    // The same condition under which statusText() gives the countdown, so the red colour and that
    // text come together.
    const bool warn = !rec.inCancelZone() && VoiceRecordOverlay::MaxSeconds - rec.elapsed() <= VoiceRecordOverlay::WarnSeconds;
    p.setFont(pixelFont(16, rec.inCancelZone() ? QFont::Normal : QFont::Bold));
    p.setPen(warn ? QColor(0xFF, 0x52, 0x52) : QColor(Qt::white));
    p.drawText(QRect(card.left(), y, card.width(), 22), Qt::AlignCenter, rec.statusText());
    y += 22 + 6;
    p.setFont(pixelFont(13));
    p.setPen(QColor(255, 255, 255, 180));
    p.drawText(QRect(card.left(), y, card.width(), 18), Qt::AlignCenter, rec.hintText());
}

// ---- HoldToTalkButton ----

HoldToTalkButton::HoldToTalkButton(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("holdToTalk"));
    // Pressing the button must not take the keyboard focus from the widget that has it.
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(38);
    setAccessibleName(QStringLiteral("按住 说话"));
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(LongPressMs);
    connect(&m_longPress, &QTimer::timeout, this, &HoldToTalkButton::longPressed);
    m_look = new QVariantAnimation(this);
    m_look->setDuration(100);
    m_look->setStartValue(0.0);
    m_look->setEndValue(0.0);
    connect(m_look, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // Buttons share one recorder, and m_mine tells which of them started the hold. However the
    // recording ends, this slot clears it, removes the application filter and fades the look back.
    connect(&VoiceRecordOverlay::instance(), &VoiceRecordOverlay::changed, this, [this] {
        const VoiceRecordOverlay &rec = VoiceRecordOverlay::instance();
        if (!rec.recording())
            m_mine = false;
        watchMouse(m_mine);
        const double target = m_mine && rec.recording() ? 1.0 : 0.0;
        // changed() also comes with every tick, so the fade starts only when its target differs.
        if (m_look->endValue().toDouble() != target) {
            m_look->stop();
            m_look->setStartValue(m_look->currentValue().isValid() ? m_look->currentValue().toDouble() : 1 - target);
            m_look->setEndValue(target);
            m_look->start();
        }
        setAccessibleName(label());
        update();
    });
}

void HoldToTalkButton::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The microphone's module opens off the window's thread now, not at the press.
    AudioService::instance().prepare();
}

// Puts the waiting press on the navigator as a layer that back can dismiss, or takes it off. The
// layer is created once and only shown or hidden after that.
void HoldToTalkButton::holdPress(bool on)
{
    if (!on) {
        if (m_pressLayer)
            m_pressLayer->hide();
        return;
    }
    if (!m_pressLayer) {
        m_pressLayer = new PressLayer(this, [this] {
            // Back during the wait stops the timer, so no recording starts although the finger is
            // still down.
            m_longPress.stop();
            holdPress(false);
        });
    }
    m_pressLayer->show();
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->addPageLayer(m_pressLayer);
}

HoldToTalkButton::~HoldToTalkButton()
{
    watchMouse(false);
    // The button's members still exist here, so the cancel callback can still reach onCancel.
    if (m_mine)
        VoiceRecordOverlay::instance().forceCancel();
}

void HoldToTalkButton::watchMouse(bool on)
{
    // Keeps installing and removing paired, since changed() calls this repeatedly with the same
    // value.
    if (on == m_watching)
        return;
    m_watching = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

// Follows the hold through an application-wide filter, installed only while this button's
// recording runs. It passes events on and does not consume them.
bool HoldToTalkButton::eventFilter(QObject *watched, QEvent *event)
{
    // Only what the window system reports: the finger left the button up, wherever the
    // release went (a popup or a window that took the mouse meanwhile gets it, not us).
    const QEvent::Type type = event->type();
    if (m_mine && event->spontaneous() && (type == QEvent::MouseButtonRelease || type == QEvent::MouseMove)) {
        const auto *e = static_cast<QMouseEvent *>(event);
        // A move with the left button already up counts as the release, for the case that the
        // release itself was not seen here.
        const bool released = type == QEvent::MouseButtonRelease ? e->button() == Qt::LeftButton
                                                                 : !(e->buttons() & Qt::LeftButton);
        if (released) {
            m_longPress.stop();
            // Leads to changed(), which clears m_mine, so meeting the same release again does
            // nothing.
            VoiceRecordOverlay::instance().finish(e->globalPosition().toPoint());
        } else {
            // The cancel zone follows the finger over whatever holds the mouse now.
            VoiceRecordOverlay::instance().updateCancelGesture(e->globalPosition().toPoint());
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString HoldToTalkButton::label() const
{
    return m_mine && VoiceRecordOverlay::instance().recording() ? QStringLiteral("松开 发送")
                                                                : QStringLiteral("按住 说话");
}

void HoldToTalkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal t = m_look->currentValue().isValid() ? m_look->currentValue().toDouble() : 0.0;
    // Inset by half the 1.5 px pen, so the outline is not cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    p.setBrush(mixColour(QColor(0xF2, 0xF3, 0xF5), QColor(0xE3, 0xE6, 0xEA), t));
    QColor border = kBlue;
    border.setAlphaF(t);
    p.setPen(t > 0 ? QPen(border, 1.5) : Qt::NoPen);
    p.drawRoundedRect(r, 8, 8);
    p.setPen(QColor(0x33, 0x33, 0x33));
    p.setFont(pixelFont(15, QFont::DemiBold));
    p.drawText(rect(), Qt::AlignCenter, label());
}

void HoldToTalkButton::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // Kept in screen coordinates, like the positions the cancel zone is later measured with.
    m_pressGlobal = e->globalPosition().toPoint();
    m_longPress.start();
    holdPress(true);
}

void HoldToTalkButton::longPressed()
{
    // The waiting layer goes first: from here on the recording's own view answers back.
    holdPress(false);
    VoiceRecordOverlay &rec = VoiceRecordOverlay::instance();
    if (rec.recording())
        return;
    // The point of the press, not where the finger is now, so a slide made during the wait already
    // counts towards cancelling.
    rec.startOffset = m_pressGlobal;
    // The recorder keeps both callbacks after this call returns, so they must not hold a bare
    // pointer to the button.
    QPointer<HoldToTalkButton> self(this);
    auto cancel = [self] {
        if (self && self->onCancel)
            self->onCancel();
    };
    auto send = [self](const QString &path, qint64 seconds) {
        if (self && self->onSend)
            self->onSend(path, seconds);
    };
    // Set before the call, because startRecord() emits changed() and the slot there installs the
    // mouse filter only for the owner. A failed start emits nothing, so the flag is corrected by
    // hand afterwards.
    m_mine = true;
    rec.startRecord(this, cancel, send);
    m_mine = rec.recording(); // a recorder that could not start leaves the button as it was
}

void HoldToTalkButton::mouseMoveEvent(QMouseEvent *e)
{
    // The filter may already have passed on this same move; the ZoneEvalMs limit absorbs the
    // repeat.
    if (m_mine)
        VoiceRecordOverlay::instance().updateCancelGesture(e->globalPosition().toPoint());
}

void HoldToTalkButton::mouseReleaseEvent(QMouseEvent *)
{
    // While recording only a release the window system reports ends the hold (see
    // eventFilter, which has seen it first); one the program made up while the finger stays
    // down (a popup taking the grab) changes nothing.
    if (m_mine)
        return;
    m_longPress.stop();
    holdPress(false);
}

void HoldToTalkButton::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    // Without this a press still waiting would start a recording from a button no longer on
    // screen.
    m_longPress.stop();
    holdPress(false);
    if (m_mine)
        VoiceRecordOverlay::instance().forceCancel();
}

} // namespace mobile
