#pragma once
#include "core/media/image_decoder.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPixmap>
#include <QSet>

class QPainter;

// Round avatar pictures for painted rows (message lists and the like): each address is
// loaded once through the avatar source, scaled and cut round once, and then drawn from
// memory, so a scrolled frame only blits.
class AvatarPictureCache : public QObject
{
    Q_OBJECT
public:
    static AvatarPictureCache &instance();

    // The round picture (or with `fit` Crop the square one) at `px` device pixels; null
    // while it loads (a load starts) or when it cannot be loaded.
    QPixmap picture(const QString &url, int px, ImageFit fit = ImageFit::Circle);
    // The address could not be loaded (it is not asked for again in this run).
    bool hasFailed(const QString &url) const { return m_failed.contains(url); }
    // The picture in `rect`, else the letter disc of `name`.
    void paint(QPainter &p, const QRect &rect, const QString &name, const QString &url);
    // The square picture in `rect` with corners of `radius`; false (nothing drawn) while
    // there is none.
    bool paintRounded(QPainter &p, const QRect &rect, qreal radius, const QString &url);

signals:
    // A picture arrived: rows showing `url` repaint.
    void loaded(const QString &url);

private:
    AvatarPictureCache() = default;
    QCoro::Task<void> load(QString url, int px, ImageFit fit);

    QSet<QString> m_pending;
    QSet<QString> m_failed;
};
