#pragma once
// The phone's photo library as the viewers see it. A desktop has none: the Linux
// implementation keeps a copy under the user's Pictures folder in a product subfolder,
// where photo managers find it; tests install FakePhotoGallery.
#include <QString>
#include <QStringList>

class PhotoGallery
{
public:
    virtual ~PhotoGallery() = default;

    // The album images go to when the caller names none.
    static QString defaultAlbum() { return QStringLiteral("霁讯"); }

    // Adds a copy of the image `file` to `album` (the default album when empty). Returns
    // the stored copy's path, empty when it could not be stored.
    virtual QString addImage(const QString &file, const QString &album = QString()) = 0;

    static PhotoGallery &instance();
    // Replaces the gallery (not owned); nullptr restores the platform's own.
    static void setInstance(PhotoGallery *gallery);
};

// Pictures/<album>/<file name>; an existing name gets " (2)", " (3)", ... before its suffix.
class PicturesFolderGallery : public PhotoGallery
{
public:
    explicit PicturesFolderGallery(QString root = QString()); // empty: the user's Pictures folder
    QString addImage(const QString &file, const QString &album = QString()) override;
    QString root() const;

private:
    QString m_root;
};

// Records what was added; `fail` makes every call fail.
class FakePhotoGallery : public PhotoGallery
{
public:
    QString addImage(const QString &file, const QString &album = QString()) override;
    QStringList files;
    QStringList albums;
    bool fail = false;
};
