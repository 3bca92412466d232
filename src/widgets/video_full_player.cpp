#include "widgets/video_full_player.h"
#include "widgets/spinner.h"

#include "core/media/media_engine.h"

#include "widgets/viewer/mpv_video_view.h"
#include "widgets/viewer/viewer_parts.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>

VideoFullPlayer::VideoFullPlayer(QString url, ViewerMessage message, QWidget *parent)
    : ModalOverlay(parent), m_url(std::move(url)), m_burn(new BurnWatch(std::move(message), this))
{
    setFocusPolicy(Qt::StrongFocus);
    // The spinner covers the (black) video until playback begins; the video stays shown so
    // that its surface is set up.
    m_spinner = new Spinner(36, Qt::white, this, 3);

    ViewerIconButton::Style st;
    st.size = {32, 32};
    st.background = Qt::transparent;
    st.iconPx = 32;
    m_close = new ViewerIconButton(ViewerIcon::Close, QString(), st, this);
    connect(m_close, &QAbstractButton::clicked, this, [this] { finish(); });

    if (m_burn->isBurn()) {
        BurnBadge::Style bs;
        bs.fontPx = 20;
        bs.bold = true;
        bs.background = QColor(0, 0, 0, 138); // black at 54 %
        m_badge = new BurnBadge(bs, this);
        m_badge->setSeconds(m_burn->secondsLeft());
    }
    connect(m_burn, &BurnWatch::ticked, this, [this](qint64 left) {
        if (m_badge) {
            m_badge->setSeconds(left);
            resizeEvent(nullptr);
        }
    });
    connect(m_burn, &BurnWatch::expired, this, [this] { finish(); });

    // Until libmpv is up the page is there (and closes) with its spinner only.
    if (MediaEngine::isInitialized())
        startVideo();
}

void VideoFullPlayer::startVideo()
{
    if (m_video || isFinished())
        return;
    VideoSeekBar::Colors colors;
    colors.played = QColor(0xFF, 0x69, 0xB4); // pink
    m_video = new MpvVideoView(colors, this);
    // Playback has begun: show the video, start a burn countdown.
    connect(m_video, &MpvVideoView::playbackStarted, this, [this] {
        m_spinner->hide();
        m_video->setFocus();
        m_burn->startOnce();
    });
    // A file that cannot be played: the video view says so instead of a spinner for ever.
    connect(m_video, &MpvVideoView::failed, m_spinner, &QWidget::hide);
    m_video->show();
    resizeEvent(nullptr);
    // The video's surface needs a shown parent before it can be drawn into.
    QTimer::singleShot(0, this, [this] {
        setFocus();
        m_video->open(m_url, m_burn->message().trust);
    });
}

QCoro::Task<void> VideoFullPlayer::show(QWidget *context, QString url, ViewerMessage message)
{
    QPointer<AppNavigator> nav = AppNavigator::of(context);
    if (!nav)
        co_return;
    auto *page = new VideoFullPlayer(std::move(url), std::move(message), nav); // see VideoFullPlayerPc::show
    // Shown at once, so the back key closes it while libmpv still loads.
    auto task = nav->showModal(page);
    if (!page->video()) {
        QPointer<VideoFullPlayer> guard(page);
        auto engine = MediaEngine::initialized(); // opens on a worker; a failure shows on the view
        co_await std::move(engine);
        if (guard)
            guard->startVideo();
    }
    co_await std::move(task);
}

bool VideoFullPlayer::isLoading() const { return !m_spinner->isHidden(); }

void VideoFullPlayer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

void VideoFullPlayer::resizeEvent(QResizeEvent *)
{
    if (m_video)
        m_video->setGeometry(rect());
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    m_spinner->raise();
    m_close->move(20, 40);
    m_close->raise();
    if (m_badge) {
        m_badge->move(width() - 20 - m_badge->width(), 40);
        m_badge->raise();
    }
}

