/*
 * Copies images into an album folder below a root, while the fake only records what it was asked
 * to add. Callers reach a gallery through instance(), which prefers the override and otherwise
 * returns a static folder gallery.
 */
#include "platform/photo_gallery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
PhotoGallery *g_override = nullptr;

// Keeps an album name to one plain folder name below the root.
QString safeAlbum(const QString &album)
{
    QString a = album.trimmed();
    // Separators become underscores, so "a/../b" ends up as the single name "a_.._b".
    a.replace(u'/', u'_').replace(u'\\', u'_');
    if (a.isEmpty() || a == QLatin1String(".") || a == QLatin1String(".."))
        return PhotoGallery::defaultAlbum();
    return a;
}
} // namespace

PhotoGallery &PhotoGallery::instance()
{
    static PicturesFolderGallery platform;
    return g_override ? *g_override : platform;
}

void PhotoGallery::setInstance(PhotoGallery *gallery) { g_override = gallery; }

PicturesFolderGallery::PicturesFolderGallery(QString root) : m_root(std::move(root)) {}

QString PicturesFolderGallery::root() const
{
    if (!m_root.isEmpty())
        return m_root;
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::homePath() + QStringLiteral("/Pictures");
    return pictures;
}

QString PicturesFolderGallery::addImage(const QString &file, const QString &album)
{
    const QFileInfo src(file);
    if (!src.isFile())
        return {};
    const QString dir = root() + u'/' + safeAlbum(album.isEmpty() ? defaultAlbum() : album);
    if (!QDir().mkpath(dir))
        return {};
    QString target = dir + u'/' + src.fileName();
    // Counting starts at 2 because the plain name is the first. With "cat.jpg" and "cat (2).jpg"
    // present, the copy becomes "cat (3).jpg".
    for (int n = 2; QFileInfo::exists(target); ++n) {
        const QString suffix = src.completeSuffix();
        target = dir + u'/' + src.baseName() + QStringLiteral(" (%1)").arg(n)
                 + (suffix.isEmpty() ? QString() : u'.' + suffix);
    }
    // QFile::copy does not overwrite, so a target created since the check makes this return an
    // empty path.
    return QFile::copy(file, target) ? target : QString();
}

QString FakePhotoGallery::addImage(const QString &file, const QString &album)
{
    if (fail || !QFileInfo(file).isFile())
        return {};
    files.append(file);
    albums.append(album.isEmpty() ? defaultAlbum() : album);
    return file;
}
