#include "widgets/pc/video_full_player_pc.h"

#include "core/media/media_engine.h"
#include "core/media/mpv_player.h"
#include "widgets/dialog_overlay.h"
#include "widgets/rounded_panel.h"
#include "widgets/theme.h"
#include "widgets/viewer/mpv_video_view.h"
#include "widgets/viewer/viewer_parts.h"
#include "widgets/viewer/viewer_sizing.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>

VideoPopupPc::VideoPopupPc(QString url, ViewerMessage message, QWidget *parent)
    : ModalOverlay(parent), m_url(std::move(url)), m_burn(new BurnWatch(std::move(message), this))
    , m_enter(new QVariantAnimation(this))
{
    setFocusPolicy(Qt::StrongFocus);
    // Clicks on the box do not close the popup.
    m_box = new RoundedPanel({.fill = Qt::black, .radius = 12}, this);

    ViewerIconButton::Style st;
    st.size = {30, 30};
    st.background = Qt::transparent;
    st.iconPx = 30;
    st.hoverForeground = Theme::color(Theme::kAccentRed);
    m_close = new ViewerIconButton(ViewerIcon::Close, QString(), st, this);
    connect(m_close, &QAbstractButton::clicked, this, &VideoPopupPc::safeClose);

    if (m_burn->isBurn()) {
        BurnBadge::Style bs;
        bs.fontPx = 14;
        bs.bold = true;
        bs.background = QColor(0, 0, 0, 89); // black at 35 %
        bs.radius = 16;
        bs.flame = true;
        m_badge = new BurnBadge(bs, this);
        m_badge->setSeconds(m_burn->secondsLeft());
    }
    connect(m_burn, &BurnWatch::ticked, this, [this](qint64 left) {
        if (m_badge)
            m_badge->setSeconds(left);
    });
    connect(m_burn, &BurnWatch::expired, this, &VideoPopupPc::safeClose);

    // Fades in while growing from 95 %.
    m_enter->setDuration(Theme::kPcDialogEnterMs);
    m_enter->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_enter, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toReal();
        layoutBox();
        update();
    });
    if (DialogOverlay::animationsEnabled()) {
        m_progress = 0;
        m_enter->setStartValue(0.0);
        m_enter->setEndValue(1.0);
        m_enter->start();
    }

    // Until libmpv is up the popup is there (and closes) without its video.
    if (MediaEngine::isInitialized())
        startVideo();
}

void VideoPopupPc::startVideo()
{
    if (m_video || isClosing() || isFinished())
        return;
    // A file that cannot be played says so on the video ("视频播放失败").
    m_video = new MpvVideoView(VideoSeekBar::Colors{}, m_box);
    // The countdown of a burn video starts when it has played to its end.
    connect(m_video, &MpvVideoView::completed, m_burn, &BurnWatch::startOnce);
    m_video->show();
    layoutBox();
    QTimer::singleShot(0, this, [this] {
        if (isClosing())
            return;
        m_video->setFocus();
        m_video->open(m_url, m_burn->message().trust);
    });
}

QRect VideoPopupPc::boxGeometry() const { return m_box->geometry(); }

QRect VideoPopupPc::videoGeometry() const
{
    return m_video ? m_video->geometry().translated(m_box->pos()) : QRect();
}

void VideoPopupPc::layoutBox()
{
    const QSizeF full = viewersizing::videoBoxSize(size());
    const qreal k = 0.95 + 0.05 * m_progress;
    const QSize s = (full * k).toSize();
    m_box->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
    const int inset = int(std::lround(viewersizing::kVideoInset * k));
    if (m_video)
        m_video->setGeometry(m_box->rect().adjusted(inset, inset, -inset, -inset));
    m_close->move(width() - 20 - m_close->width(), 20);
    m_close->raise();
    if (m_badge) {
        m_badge->move(16, 16);
        m_badge->raise();
    }
}

void VideoPopupPc::resizeEvent(QResizeEvent *) { layoutBox(); }

void VideoPopupPc::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(138 * m_progress)))); // black at 54 %
}

void VideoPopupPc::mousePressEvent(QMouseEvent *) { safeClose(); }

bool VideoPopupPc::dismissByBack()
{
    if (isClosing() || isFinished())
        return false;
    safeClose();
    return true;
}

void VideoPopupPc::safeClose()
{
    if (isClosing())
        return;
    beginClose();
    if (MpvPlayer *p = m_video ? m_video->player() : nullptr) {
        p->setPaused(true);
        p->stop();
    }
    QTimer::singleShot(80, this, [this] { finish(); });
}

QCoro::Task<void> VideoFullPlayerPc::show(QWidget *context, ViewerMessage message, QString url)
{
    QPointer<AppNavigator> nav = AppNavigator::of(context);
    if (!nav)
        co_return;
    // Made inside the navigator: a parentless popup is a window of its own until it is
    // added, and moving it in then made Qt recreate the main window.
    auto *popup = new VideoPopupPc(std::move(url), std::move(message), nav);
    // Shown at once, so the back keys close it while libmpv still loads.
    auto task = nav->showModal(popup);
    if (!popup->video()) {
        QPointer<VideoPopupPc> guard(popup);
        auto engine = MediaEngine::initialized(); // opens on a worker; a failure shows on the view
        co_await std::move(engine);
        if (guard)
            guard->startVideo();
    }
    co_await std::move(task);
}
