/*
 * Shows the camera's picture and turns taps on the shutter into a photo or a clip, then closes the
 * page with the result. shutterPressed() chooses between capturePhoto(), starting a clip and
 * finishClip(), and the length limit leads to finishClip() too. m_busy is set while a photo or the
 * end of a clip is awaited, so a further tap starts nothing. Results, failures and the close
 * button meet in done(). The camera is started and stopped as the page is shown and hidden.
 */
#include "features/chat/attach/camera_capture_page.h"

#include "platform/camera_capture.h"
#include "utils/logged_task.h"
#include "widgets/app_navigator.h"
#include "widgets/top_toast.h"
#include "widgets/viewer/viewer_parts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace mobile {

namespace {

const QColor kBacking(0, 0, 0, 110);

// The round button at the bottom: a white ring around a white disc (photo), a red disc
// (ready to record) or a red rounded square (recording).
class ShutterButton : public QAbstractButton
{
public:
    ShutterButton(CameraCapture *camera, bool video, QWidget *parent)
        : QAbstractButton(parent), m_camera(camera), m_video(video)
    {
        setFixedSize(76, 76);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(video ? QStringLiteral("录制") : QStringLiteral("拍照"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A dark backing behind the white ring and disc: a light picture would hide them.
        p.setPen(Qt::NoPen);
        p.setBrush(kBacking);
        p.drawEllipse(QRectF(rect()));
        p.setPen(QPen(Qt::white, 4));
        p.setBrush(Qt::NoBrush);
        // The 4 px pen is centred on its path, so an inset of 3 puts the ring's outer edge 1 px
        // inside the widget.
        p.drawEllipse(QRectF(rect()).adjusted(3, 3, -3, -3));
        p.setPen(Qt::NoPen);
        const bool recording = m_camera->isRecording();
        p.setBrush(m_video ? QColor(0xF4, 0x43, 0x36) : QColor(Qt::white));
        if (recording)
            p.drawRoundedRect(QRectF(rect()).adjusted(24, 24, -24, -24), 5, 5);
        else
            p.drawEllipse(QRectF(rect()).adjusted(10, 10, -10, -10));
    }

private:
    // Asked at each paint; nothing here listens for a change, so the page calls update() when a
    // clip starts or ends.
    CameraCapture *m_camera;
    bool m_video;
};

} // namespace

CameraCapturePage::CameraCapturePage(Mode mode, int photoQuality, QWidget *parent)
    : QWidget(parent), m_mode(mode), m_quality(photoQuality), m_camera(CameraCapture::create(this)),
      m_clock(new QTimer(this))
{
    setObjectName(QStringLiteral("CameraCapturePage"));
    // paintEvent() fills the whole page itself, so Qt need not clear it before each frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_shutter = new ShutterButton(m_camera, mode == Mode::Video, this);
    connect(m_shutter, &QAbstractButton::clicked, this, &CameraCapturePage::shutterPressed);

    // The white × and the time sit on dark round backings: a light picture would hide them.
    ViewerIconButton::Style st;
    st.size = {36, 36};
    st.radius = 18;
    st.background = kBacking;
    st.iconPx = 24;
    m_close = new ViewerIconButton(ViewerIcon::Close, QStringLiteral("关闭"), st, this);
    // Both empty: the page pops with nothing and no toast appears.
    connect(m_close, &QAbstractButton::clicked, this, [this] { done(QString(), QString()); });

    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("captureTime"));
    m_time->setAlignment(Qt::AlignCenter);
    m_time->setStyleSheet(QStringLiteral("color:white;font-size:15px;background:rgba(0,0,0,%1);border-radius:12px;"
                                         "padding:0 12px;")
                              .arg(kBacking.alpha()));
    // In video mode a hint stands where the time will be; in photo mode the empty text hides the
    // label.
    showTime(mode == Mode::Video ? QStringLiteral("点击开始录制") : QString());

    // Runs from the start of a clip until finishClip(). Five looks a second keep the shown time at
    // most about 200 ms behind.
    m_clock->setInterval(200);
    connect(m_clock, &QTimer::timeout, this, [this] { showTime(timeText()); });
    // The signal just asks for a repaint; paintEvent() fetches the picture itself with frame().
    connect(m_camera, &CameraCapture::frameChanged, this, qOverload<>(&QWidget::update));
    // At the length limit the clip ends as if the button had been pressed.
    connect(m_camera, &CameraCapture::limitReached, this, [this] { detachedLogged(finishClip(), "camera clip"); });
}

CameraCapturePage::~CameraCapturePage() = default;

QString CameraCapturePage::timeText() const
{
    // Cut to whole seconds, not rounded: 67900 ms gives 67 and so "01:07". Minutes are not carried
    // into hours, so 3600 s reads "60:00".
    const qint64 s = m_camera->recordedMs() / 1000;
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10, QChar(u'0'));
}

void CameraCapturePage::showEvent(QShowEvent *)
{
    m_camera->start();
}

void CameraCapturePage::hideEvent(QHideEvent *)
{
    m_camera->stop();
}

void CameraCapturePage::resizeEvent(QResizeEvent *)
{
    m_close->move(18, 38);
    m_shutter->move((width() - m_shutter->width()) / 2, height() - m_shutter->height() - 48);
    // Has to come after the shutter is moved, since placeTime() reads its y.
    placeTime();
}

void CameraCapturePage::showTime(const QString &text)
{
    m_time->setText(text);
    m_time->setVisible(!text.isEmpty());
    placeTime();
}

// The backing is as wide as the text, centred above the shutter.
void CameraCapturePage::placeTime()
{
    // The label's bottom edge ends 12 px above the shutter (36 - 24), and the height of 24 is
    // twice the corner radius in the style sheet, which makes the ends round.
    const int w = std::min(width(), m_time->sizeHint().width());
    m_time->setGeometry((width() - w) / 2, m_shutter->y() - 36, w, 24);
}

void CameraCapturePage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QImage frame = m_camera->frame();
    if (frame.isNull())
        return;
    // The preview covers the page, cropped at its edges.
    const QSizeF scaled = QSizeF(frame.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    // A 1600 × 800 frame on a 400 × 800 page keeps its size and starts at x = -600, so 600 px are
    // cut off on each side.
    const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, frame);
}

void CameraCapturePage::shutterPressed()
{
    if (m_busy)
        return;
    if (m_mode == Mode::Photo) {
        detachedLogged(capturePhoto(), "camera photo");
        return;
    }
    if (m_camera->isRecording()) {
        detachedLogged(finishClip(), "camera clip");
        return;
    }
    // A recording that cannot start closes the page with a message; there is no second try here.
    if (!m_camera->startRecording()) {
        done(QString(), QStringLiteral("无法录制视频"));
        return;
    }
    // Written at once, because the clock's first tick comes 200 ms later and the hint would stay
    // until then.
    showTime(timeText());
    m_clock->start();
    m_shutter->update();
}

QCoro::Task<void> CameraCapturePage::capturePhoto()
{
    // The page can be deleted while the photo is awaited, so members may be touched afterwards
    // only if self is still set.
    QPointer<CameraCapturePage> self(this);
    m_busy = true;
    auto take = m_camera->takePhoto(m_quality);
    const std::optional<QString> photo = co_await std::move(take);
    if (!self)
        co_return;
    m_busy = false;
    done(photo.value_or(QString()), photo ? QString() : QStringLiteral("拍照失败"));
}

QCoro::Task<void> CameraCapturePage::finishClip()
{
    // The shutter and the length limit can come close together; the second call finds m_busy set
    // or the recording over and does nothing.
    if (m_busy || !m_camera->isRecording())
        co_return;
    QPointer<CameraCapturePage> self(this);
    m_busy = true;
    m_clock->stop();
    m_shutter->update();
    auto stop = m_camera->stopRecording();
    const std::optional<QString> clip = co_await std::move(stop);
    if (!self)
        co_return;
    m_busy = false;
    done(clip.value_or(QString()), clip ? QString() : QStringLiteral("视频录制失败"));
}

void CameraCapturePage::done(const QString &path, const QString &failure)
{
    if (!failure.isEmpty())
        TopToast::show(this, failure);
    // The close button still works while a photo or clip is awaited, so done() can be reached
    // twice; this test keeps the second call from popping again.
    if (AppNavigator::isOpen(this))
        AppNavigator::of(this)->popPage(this, path.isEmpty() ? QVariant() : QVariant(path));
}

} // namespace mobile
