#pragma once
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

    // The round picture at `px` device pixels; null while it loads (a load starts) or when
    // it cannot be loaded.
    QPixmap picture(const QString &url, int px);
    // The address could not be loaded (it is not asked for again in this run).
    bool hasFailed(const QString &url) const { return m_failed.contains(url); }
    // The picture in `rect`, else the letter disc of `name`.
    void paint(QPainter &p, const QRect &rect, const QString &name, const QString &url);

signals:
    // A picture arrived: rows showing `url` repaint.
    void loaded(const QString &url);

private:
    AvatarPictureCache() = default;
    QCoro::Task<void> load(QString url, int px);

    QSet<QString> m_pending;
    QSet<QString> m_failed;
};
