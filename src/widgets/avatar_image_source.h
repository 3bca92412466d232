#pragma once
// Where letter avatars get their pictures: the app's image cache registers itself here.
// Without a source every picture counts as not loadable and the letter disc shows.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

class AvatarImageSource
{
public:
    virtual ~AvatarImageSource() = default;
    // True the first time `url` is asked about in this run (the preload guard).
    virtual bool needPreload(const QString &url) = 0;
    // Warms the cache for `url`; not awaited.
    virtual void preload(const QString &url) = 0;
    // The picture's bytes from the disk cache (downloading once); empty when not loadable.
    virtual QCoro::Task<QByteArray> bytes(QString url) = 0;

    static AvatarImageSource *instance();
    static void set(AvatarImageSource *source); // not owned; nullptr removes it
};
