/*
 * Tracks a pull as m_distance, the content's offset, and places the spinner by it. pull() follows
 * the finger, release() either holds at kHold and asks for a refresh or slides back to 0. From
 * then on pulls are ignored until the owner calls setRefreshing(false).
 */
#include "widgets/pull_to_refresh.h"

#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>

namespace {
constexpr int kSpinner = 22;
constexpr double kMaxDistance = 120;
} // namespace

PullToRefresh::PullToRefresh(QWidget *host)
    : QObject(host), m_host(host), m_spinner(new Spinner(kSpinner, Theme::color(Theme::kGreen), host))
{
    m_spinner->setObjectName(QStringLiteral("pullSpinner"));
    m_spinner->hide();
}

void PullToRefresh::pull(double overPull)
{
    if (m_refreshing)
        return;
    // The finger takes over from a slide that is still running.
    if (m_anim)
        m_anim->stop();
    m_pulling = overPull > 0;
    // A pull of 128 px moves the content 64 px, just enough to refresh; from 240 px on it stays at
    // 120.
    setDistance(std::clamp(overPull / 2, 0.0, kMaxDistance));
}

void PullToRefresh::release()
{
    if (!m_pulling)
        return;
    m_pulling = false;
    if (m_distance >= kThreshold) {
        // Set before the signal, so that a listener calling setRefreshing(false) at once is not
        // turned away as no change.
        m_refreshing = true;
        animateTo(kHold);
        emit refreshRequested();
        return;
    }
    animateTo(0);
}

void PullToRefresh::setRefreshing(bool refreshing)
{
    if (m_refreshing == refreshing)
        return;
    m_refreshing = refreshing;
    animateTo(refreshing ? kHold : 0);
}

void PullToRefresh::setDistance(double d)
{
    m_distance = d;
    const bool show = d > 4;
    if (show) {
        // Centres the spinner in the gap: at the hold distance of 48 it sits at y = 13, and below
        // 22 it stays at 0.
        const int y = int(std::max(0.0, (d - kSpinner) / 2));
        m_spinner->move((m_host->width() - kSpinner) / 2, y);
        m_spinner->raise();
    }
    m_spinner->setVisible(show);
    emit moved();
}

void PullToRefresh::animateTo(double target)
{
    if (m_anim)
        m_anim->stop();
    auto *anim = new QVariantAnimation(this);
    m_anim = anim;
    anim->setDuration(kBackMs);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setStartValue(m_distance);
    anim->setEndValue(target);
    connect(anim, &QVariantAnimation::valueChanged, this, [this, anim](const QVariant &v) {
        // Values from an animation that has since been replaced are dropped.
        if (m_anim == anim)
            setDistance(v.toDouble());
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}
