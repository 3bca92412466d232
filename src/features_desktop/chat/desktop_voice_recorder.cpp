/*
 * Turns mouse events on a button into a recording: an event filter maps press, move and release to
 * a small state machine, while AudioService does the recording. A left press starts the service,
 * shows the card on a layer over the window and starts a timer that feeds the level into the
 * meter. A release or cancel() first ends the hold through endHold(), then stops or discards the
 * clip; only a stop that yields a path reaches the send callback. Guarded pointers cover the
 * window or the button going first.
 */
#include "features_desktop/chat/desktop_voice_recorder.h"

#include "core/audio/audio_service.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "widgets/pc/line_icons.h"
#include "widgets/top_toast.h"

#include <QDebug>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kGreen(0x07, 0xC1, 0x60);
const QColor kRed(0xF4, 0x43, 0x36);
const QColor kBlack87(0, 0, 0, 222);
constexpr int kVolumePollMs = 100;

// The layer the card sits on: the whole window, 5 % black, deaf to the pointer.
class HudLayer : public QWidget
{
public:
    explicit HudLayer(QWidget *window) : QWidget(window)
    {
        setObjectName(QStringLiteral("RecordingHudLayer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The layer is in no layout, so it has to watch the window and copy its size. The new
        // geometry brings resizeEvent(), which centres the card again.
        window->installEventFilter(this);
        setGeometry(window->rect());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 13));
    }
    void resizeEvent(QResizeEvent *) override
    {
        // Each child is fitted to its content and centred: a card 300 px wide in a layer of 1000
        // px lands at x = 350.
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            child->adjustSize();
            child->move((width() - child->width()) / 2, (height() - child->height()) / 2);
        }
    }
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == parent() && e->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }
};

QPixmap deleteForever(int size, const QColor &color)
{
    // A bin with a cross on it.
    return paintLineIcon(size, color, [](QPainter &p) {
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawLine(QPointF(9, 6), QPointF(10, 3.5));
        p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
        p.drawLine(QPointF(14, 3.5), QPointF(15, 6));
        QPainterPath bin;
        bin.moveTo(6, 6);
        bin.lineTo(7, 20.5);
        bin.lineTo(17, 20.5);
        bin.lineTo(18, 6);
        p.drawPath(bin);
        p.drawLine(QPointF(9.5, 10.5), QPointF(14.5, 16.5));
        p.drawLine(QPointF(14.5, 10.5), QPointF(9.5, 16.5));
    });
}

} // namespace

VolumeBars::VolumeBars(QWidget *parent) : QWidget(parent), m_color(kGreen)
{
    setFixedSize(60, 40);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

double VolumeBars::strokeHeight(int i, double h, double volume)
{
    // Each stroke has a sixth of the height at silence, and the later ones grow faster. For h = 40
    // all are about 6.7 at volume 0; at volume 1 stroke 0 reaches about 13.3 and stroke 5 about
    // 46.7.
    return h / 6 + volume * h * (i + 1) / 6;
}

void VolumeBars::setVolume(double volume)
{
    volume = qBound(0.0, volume, 1.0);
    // qFuzzyCompare does not work when one side is 0, so both are moved up by 1. An unchanged
    // level, polled again, then costs no repaint.
    if (qFuzzyCompare(volume + 1, m_volume + 1))
        return;
    m_volume = volume;
    update();
}

void VolumeBars::setColor(QColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void VolumeBars::paintEvent(QPaintEvent *)
{
    // Strokes that rise above the box are drawn into the card above it (the card leaves room).
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_color, 4, Qt::SolidLine, Qt::RoundCap));
    const double h = height();
    for (int i = 0; i < 6; ++i) {
        const double x = 10 * i + 2;
        // y grows downwards, so a taller stroke has a smaller top. In the 40 px box a stroke runs
        // from 38 up to about 33.3 at volume 0; at volume 1 stroke 5 is held at 2.
        const double top = qMax(2.0, h - strokeHeight(i, h, m_volume));
        p.drawLine(QPointF(x, h - 2), QPointF(x, top));
    }
}

RecordingHud::RecordingHud(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RecordingHUD"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(26, 26, 26, 26);
    row->setSpacing(18);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(36, 36);
    m_bars = new VolumeBars(this);
    m_text = new QLabel(this);
    QFont f = m_text->font();
    f.setPixelSize(18);
    f.setWeight(QFont::Medium);
    m_text->setFont(f);
    row->addWidget(m_icon);
    row->addWidget(m_bars);
    row->addWidget(m_text);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 0);
    setGraphicsEffect(shadow);
    m_cancel = true; // so the first setMode paints
    setMode(false, 0);
}

QString RecordingHud::hint() const
{
    return m_text->text();
}

void RecordingHud::setMode(bool cancel, double volume)
{
    // The volume goes in ahead of the early return: the poll mostly calls with an unchanged mode,
    // when only the bars have to move. Icon, text and palette are made again only when the mode
    // flips.
    m_bars->setVolume(volume);
    if (cancel == m_cancel)
        return;
    m_cancel = cancel;
    const QColor c = cancel ? kRed : kGreen;
    m_icon->setPixmap(cancel ? deleteForever(36, kRed) : lineIcon(LineIcon::Mic, 36, kGreen));
    m_bars->setColor(c);
    m_text->setText(cancel ? QStringLiteral("松开取消发送") : QStringLiteral("正在录音… 松开发送"));
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, cancel ? kRed : kBlack87);
    m_text->setPalette(pal);
    adjustSize();
    if (parentWidget())
        move((parentWidget()->width() - width()) / 2, (parentWidget()->height() - height()) / 2);
}

void RecordingHud::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // 3 px spread of the shadow: the card is drawn 3 px inside its widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 18, 18);
}

DesktopVoiceRecorder::DesktopVoiceRecorder(ChatToolButton *button, std::function<void(QString)> send, QObject *parent)
    : QObject(parent), m_button(button), m_send(std::move(send))
{
    m_volumeTimer.setInterval(kVolumePollMs);
    connect(&m_volumeTimer, &QTimer::timeout, this, &DesktopVoiceRecorder::pollVolume);
    button->installEventFilter(this);
    // The card shows from the press on, while the microphone is still being made ready:
    // one that turns out missing or refused ends the hold, and the user is told why.
    connect(&AudioService::instance(), &AudioService::recordingFailed, this, [this](const QString &reason) {
        // With m_started false the hold is over or never got going, so a late failure shows
        // nothing. After endHold() the button release still to come finds Idle and sends nothing.
        if (!m_started)
            return;
        endHold();
        if (m_button)
            TopToast::show(m_button, reason);
    });
}

DesktopVoiceRecorder::~DesktopVoiceRecorder()
{
    cancel();
}

bool DesktopVoiceRecorder::eventFilter(QObject *watched, QEvent *event)
{
    // Only mouse events are compared with the button: its last other events come while it
    // is being destroyed, when it is no ChatToolButton any more and even reading the guarded
    // pointer to it would take it for one.
    const QEvent::Type type = event->type();
    // The pointer reaches the button before it presses: the microphone's module opens off
    // the window's thread then.
    if (type == QEvent::Enter)
        AudioService::instance().prepare();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
                       || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
    if (!mouse || watched != m_button)
        return false;
    switch (type) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            press();
        return true;
    case QEvent::MouseButtonDblClick:
        // The second press of a quick double click comes as this event and starts no recording;
        // the release after it finds Idle.
        return true;
    case QEvent::MouseMove:
        if (isHeld())
            setPointerInside(m_button->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()));
        return true;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            release();
        return true;
    default:
        return false;
    }
}

void DesktopVoiceRecorder::press()
{
    if (m_state != State::Idle)
        return;
    m_state = State::Starting;
    // endHold() leaves this flag standing for release() to read, so each new hold has to clear it.
    m_cancelOnRelease = false;
    m_started = false;
    refreshButton();
    // The clip starts with the press: the recorder opens its device off this thread.
    startNow();
}

void DesktopVoiceRecorder::startNow()
{
    // start() answers with an error text, empty when the start was accepted. Failures that show up
    // later come through recordingFailed instead.
    const QString error = AudioService::instance().start();
    if (!error.isEmpty()) {
        // Nothing records: no card, the hold is over, and the user is told why.
        qWarning().noquote() << "❌ 录音启动失败:" << error;
        m_state = State::Idle;
        refreshButton();
        if (m_button)
            TopToast::show(m_button, error);
        return;
    }
    m_state = State::Recording;
    m_started = true;
    // Zeroed before showHud(), which draws the card with m_volume; otherwise the meter would open
    // at the last clip's level.
    m_volume = 0;
    m_volumeTimer.start();
    showHud();
    refreshButton();
}

bool DesktopVoiceRecorder::endHold()
{
    // Read before it is cleared: release() and cancel() need it to know whether the service has a
    // recording to end.
    const bool started = m_started;
    m_state = State::Idle;
    m_started = false;
    m_volumeTimer.stop();
    hideHud();
    refreshButton();
    return started;
}

void DesktopVoiceRecorder::release()
{
    // Idle here means the hold ended earlier, by a failure or cancel(), or that no recording
    // began. Otherwise endHold() takes the card down before the service is told to stop.
    if (m_state == State::Idle || !endHold())
        return;
    if (m_cancelOnRelease) {
        AudioService::instance().cancel();
        return;
    }
    const QString path = AudioService::instance().stop();
    if (!path.isEmpty() && m_send)
        m_send(path);
}

void DesktopVoiceRecorder::setPointerInside(bool inside)
{
    // Goes on only when the pointer has crossed the edge. Leaving with the flag still false
    // compares false with true, so the flag turns true and the card goes red.
    if (!isHeld() || m_cancelOnRelease == !inside)
        return;
    m_cancelOnRelease = !inside;
    if (m_hud)
        m_hud->setMode(m_cancelOnRelease, m_volume);
}

void DesktopVoiceRecorder::cancel()
{
    if (m_state != State::Idle && endHold())
        AudioService::instance().cancel();
}

void DesktopVoiceRecorder::pollVolume()
{
    m_volume = AudioService::instance().getVolumeLevel();
    if (m_hud)
        m_hud->setMode(m_cancelOnRelease, m_volume);
}

void DesktopVoiceRecorder::showHud()
{
    hideHud();
    if (!m_button)
        return;
    QWidget *window = m_button->window();
    auto *layer = new HudLayer(window);
    m_layer = layer;
    m_hud = new RecordingHud(layer);
    m_hud->setMode(m_cancelOnRelease, m_volume);
    layer->show();
    layer->raise();
    m_hud->adjustSize();
    m_hud->move((layer->width() - m_hud->width()) / 2, (layer->height() - m_hud->height()) / 2);
    m_hud->show();
}

void DesktopVoiceRecorder::hideHud()
{
    // The card is the layer's child, so one delete removes both. If the window went first, the
    // guarded pointer is already null.
    if (m_layer)
        delete m_layer.data();
    m_layer = nullptr;
    m_hud = nullptr;
}

void DesktopVoiceRecorder::refreshButton()
{
    if (m_button)
        m_button->setIconColor(isRecording() && m_started ? kRed : kBlack87);
}
