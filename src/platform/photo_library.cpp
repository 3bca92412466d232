/*
 * Lists pictures and videos below a set of folders, cuts the listing into pages and reads
 * thumbnails or whole files; a pager and an in-memory fake build on the same interface. Folder
 * walks, decoding and file reads run on the background pool while coroutines await them. In the
 * folder library an asset's id is its absolute path, so the calls that take an asset first check
 * that it lies below a root. Listings are kept per album id and renewed by page 0, so later pages
 * are cut from the same list.
 */
#include "platform/photo_library.h"

#include "core/audio/media_probe.h"
#include "core/media/image_saver.h"
#include "platform/photo_gallery.h"
#include "utils/background_pool.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QStandardPaths>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

// Returns a reference, so setInstance writes the very pointer that instance() reads.
PhotoLibrary *&installed()
{
    static PhotoLibrary *library = nullptr;
    return library;
}

const QString kAllId = QStringLiteral("all");

QString suffixOf(const QString &path) { return QFileInfo(path).suffix().toLower(); }

// Everything to show below `roots`, newest first, at most kMaxAssets. Hidden entries and
// symbolic links are passed over, so the listing stays inside the folders.
QList<PhotoAsset> listFolders(const QStringList &roots, PhotoLibrary::Kind kind)
{
    struct Found {
        QString path;
        qint64 modified;
        bool video;
    };
    std::vector<Found> found;
    for (const QString &root : roots) {
        QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        // `found` is shared by the roots, so the cap holds for all of them together, not for each.
        while (it.hasNext() && int(found.size()) < PhotoLibrary::kMaxAssets) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (!info.isFile() || info.isSymLink())
                continue;
            const QString path = info.absoluteFilePath();
            const bool video = PicturesFolderLibrary::isVideo(path);
            if (!PicturesFolderLibrary::isPicture(path) && !(video && kind == PhotoLibrary::Kind::PicturesAndVideos))
                continue;
            found.push_back({path, info.lastModified().toMSecsSinceEpoch(), video});
        }
    }
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        // std::sort is not stable; comparing paths on equal times gives a fixed order between
        // listings.
        return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
    });
    QList<PhotoAsset> out;
    out.reserve(qsizetype(found.size()));
    // The duration stays 0 here; assets() fills it in for the videos of a requested page.
    for (const Found &f : found)
        out.append(PhotoAsset{f.path, f.video, 0});
    return out;
}

QByteArray encodeJpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// Decodes `path` at the smallest size that still covers `size`.
QByteArray coverThumbnail(const QString &path, QSize size)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && !full.isEmpty() && size.isValid()) {
        // The transform may turn the picture; cover both ways round.
        const int side = std::max(size.width(), size.height());
        // For a 4000x2000 picture and a size of 200x100, the side is 200 and the decode is
        // 400x200, which still covers the size when turned to 200x400. boundedTo prevents
        // enlarging: a 100x50 picture stays as it is. When the reader cannot tell the size
        // beforehand, this step is skipped and the picture is decoded in full.
        reader.setScaledSize(full.scaled(side, side, Qt::KeepAspectRatioByExpanding).boundedTo(full));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return encodeJpeg(image);
}

std::optional<QByteArray> readWhole(const QString &path)
{
    QFile f(path);
    // The size check turns a large file away before any of it is read into memory.
    if (f.size() > PhotoLibrary::kMaxFullBytes || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asking for one byte beyond the limit shows when the file holds more than its reported size
    // promised; a file of exactly kMaxFullBytes still passes.
    QByteArray bytes = f.read(PhotoLibrary::kMaxFullBytes + 1);
    if (bytes.size() > PhotoLibrary::kMaxFullBytes)
        return std::nullopt;
    return bytes;
}

} // namespace

PhotoLibrary &PhotoLibrary::instance()
{
    if (installed())
        return *installed();
    static PicturesFolderLibrary library;
    return library;
}

void PhotoLibrary::setInstance(PhotoLibrary *library) { installed() = library; }

PicturesFolderLibrary::PicturesFolderLibrary() = default;

PicturesFolderLibrary::PicturesFolderLibrary(QString root) : m_roots{std::move(root)} {}

PicturesFolderLibrary::PicturesFolderLibrary(QStringList roots) : m_roots(std::move(roots)) {}

QStringList PicturesFolderLibrary::defaultRoots()
{
    QStringList out;
    // A location the system cannot name comes back empty; roots() drops it.
    for (const auto where : {QStandardPaths::PicturesLocation, QStandardPaths::DownloadLocation,
                             QStandardPaths::DesktopLocation})
        out << QStandardPaths::writableLocation(where);
    // Where the client saves pictures and received files.
    out << imagesaver::downloadFolder() << PicturesFolderGallery().root();
    return out;
}

QStringList PicturesFolderLibrary::roots() const
{
    QStringList clean;
    const QString home = QDir::home().absolutePath();
    // Only the default folders are tested against home. A root given to the constructor is kept
    // even if it is the home folder.
    for (const QString &r : m_roots.isEmpty() ? defaultRoots() : m_roots) {
        // A desktop folder set to the home folder would mean reading the whole home.
        if (!r.isEmpty() && (!m_roots.isEmpty() || QDir(r).absolutePath() != home))
            clean << QDir(r).absolutePath();
    }
    // A folder inside another is listed with it already (the home folder as a desktop, too).
    QStringList out;
    for (const QString &r : clean) {
        // The added slashes compare whole folder names: "/u/Pictures" covers "/u/Pictures/a" but
        // not "/u/Pictures2". Equal entries do not cover each other, otherwise both would vanish;
        // the contains test below keeps one of them.
        const bool covered = std::any_of(clean.begin(), clean.end(), [&r](const QString &o) {
            return o != r && (r + u'/').startsWith(o + u'/');
        });
        if (!covered && !out.contains(r))
            out << r;
    }
    return out;
}

// Goes by the file name's last suffix in lower case, so "A.JPG" counts; the content is not looked
// at.
bool PicturesFolderLibrary::isPicture(const QString &path)
{
    static const QStringList kinds = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                      QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")};
    return kinds.contains(suffixOf(path));
}

bool PicturesFolderLibrary::isVideo(const QString &path)
{
    static const QStringList kinds = {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                      QStringLiteral("3gp"), QStringLiteral("mkv"), QStringLiteral("webm")};
    return kinds.contains(suffixOf(path));
}

bool PicturesFolderLibrary::inside(const QString &path) const
{
    // Cleaning resolves ".." before the prefix is compared: with root "/u/p", the path
    // "/u/p/../x.png" becomes "/u/x.png" and is refused. The root folder itself does not count as
    // inside.
    const QString clean = QDir::cleanPath(path);
    const QStringList all = roots();
    return std::any_of(all.begin(), all.end(), [&clean](const QString &r) { return clean.startsWith(r + u'/'); });
}

QCoro::Task<PhotoLibrary::Access> PicturesFolderLibrary::requestAccess()
{
    const QStringList dirs = roots();
    if (dirs.isEmpty())
        co_return Access::Denied;
    // Stops at the first picture or video found, so a full walk happens only when there is none,
    // and that is reported as Denied. The worker gets its own copy of the folder list and does not
    // touch this object.
    QFuture<bool> work = QtConcurrent::run(backgroundPool(), [dirs] {
        for (const QString &dir : dirs) {
            QDirIterator it(dir, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (isPicture(path) || isVideo(path))
                    return true;
            }
        }
        return false;
    });
    co_return co_await work ? Access::Full : Access::Denied;
}

QCoro::Task<std::optional<QList<PhotoAlbum>>> PicturesFolderLibrary::albums(Kind kind)
{
    const QStringList dirs = roots();
    // No existing folder at all gives nullopt, which callers can tell apart from an album that
    // turns out empty.
    if (std::none_of(dirs.begin(), dirs.end(), [](const QString &d) { return QFileInfo(d).isDir(); }))
        co_return std::nullopt;
    const QString name = kind == Kind::Pictures ? QStringLiteral("所有照片") : QStringLiteral("图片和视频");
    // The id carries the kind: assets() reads "all" as pictures only and any other id as pictures
    // and videos. A new album id therefore needs a change there too.
    const QString id = kind == Kind::Pictures ? kAllId : kAllId + QStringLiteral("+video");
    co_return QList<PhotoAlbum>{PhotoAlbum{id, name}};
}

QCoro::Task<QList<PhotoAsset>> PicturesFolderLibrary::assets(PhotoAlbum album, int page, int pageSize)
{
    if (page < 0 || pageSize <= 0)
        co_return {};
    // Page 0 reads the folders again. Later pages reuse the stored listing, so files added in
    // between do not shift them and cause repeats or gaps; a later page asked for first makes the
    // listing itself.
    if (page == 0 || !m_listings.contains(album.id)) {
        const QStringList dirs = roots();
        const Kind kind = album.id == kAllId ? Kind::Pictures : Kind::PicturesAndVideos;
        QFuture<QList<PhotoAsset>> work = QtConcurrent::run(backgroundPool(), [dirs, kind] { return listFolders(dirs, kind); });
        m_listings.insert(album.id, co_await work);
    }
    const QList<PhotoAsset> &all = m_listings[album.id];
    // Widened before multiplying so that a large page number cannot overflow int. With 170 assets
    // and a page size of 50, page 3 starts at 150 and holds 20, and page 4 starts at 200 and is
    // empty.
    const qint64 from = qint64(page) * pageSize;
    if (from >= all.size())
        co_return {};
    // Copied before the next co_await, since another call may change m_listings meanwhile and
    // `all` refers into it. The durations go into this copy, so the stored listing keeps 0 and a
    // page asked for again is probed again.
    QList<PhotoAsset> slice = all.mid(qsizetype(from), pageSize);
    // Durations only for the page that is shown: the probe opens each file.
    QFuture<QList<PhotoAsset>> probe = QtConcurrent::run(backgroundPool(), [slice]() mutable {
        for (PhotoAsset &a : slice) {
            if (a.video)
                a.durationMs = MediaProbe::durationOf(a.id).durationMs;
        }
        return slice;
    });
    co_return co_await probe;
}

QCoro::Task<QByteArray> PicturesFolderLibrary::thumbnail(PhotoAsset asset, QSize size)
{
    if (!inside(asset.id))
        co_return QByteArray();
    const QString path = asset.id;
    const bool video = asset.video;
    QFuture<QByteArray> work = QtConcurrent::run(backgroundPool(), [path, size, video] {
        if (!video)
            return coverThumbnail(path, size);
        // Decoded whole, then narrowed to cover `size`.
        const QImage frame = MediaProbe::firstFrame(path, 4 * std::max(size.width(), size.height()));
        // A video without a readable frame gives empty bytes, as does a picture that cannot be
        // decoded.
        return frame.isNull() ? QByteArray()
                              : encodeJpeg(frame.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    });
    co_return co_await work;
}

QCoro::Task<QString> PicturesFolderLibrary::file(PhotoAsset asset)
{
    // The id already is the path, so the original file is handed out and no copy is made.
    co_return inside(asset.id) && QFileInfo(asset.id).isFile() ? asset.id : QString();
}

QCoro::Task<std::optional<QByteArray>> PicturesFolderLibrary::fullBytes(PhotoAsset asset)
{
    if (!inside(asset.id))
        co_return std::nullopt;
    const QString path = asset.id;
    QFuture<std::optional<QByteArray>> work = QtConcurrent::run(backgroundPool(), [path] { return readWhole(path); });
    co_return co_await work;
}

QCoro::Task<bool> PhotoAssetPager::loadNext()
{
    // m_loading is set before the await, so a second call during a read returns false at once
    // instead of fetching the same page twice. False thus means that nothing was added, not
    // necessarily that the end was reached.
    if (m_loading || !m_hasMore || !m_album)
        co_return false;
    // This copy keeps the flag readable after the await even if the pager is gone by then; members
    // may be touched only once it has been tested.
    const std::shared_ptr<bool> alive = m_alive;
    m_loading = true;
    auto read = PhotoLibrary::instance().assets(*m_album, m_next, m_pageSize);
    const QList<PhotoAsset> page = co_await std::move(read);
    if (!*alive)
        co_return false;
    m_loading = false;
    // Only an empty page marks the end. A short last page leaves m_hasMore set, so one more call
    // is needed to find out.
    if (page.isEmpty()) {
        m_hasMore = false;
        co_return false;
    }
    m_assets.append(page);
    ++m_next;
    co_return true;
}

// --- FakePhotoLibrary ---

QCoro::Task<PhotoLibrary::Access> FakePhotoLibrary::requestAccess() { co_return access; }

QCoro::Task<std::optional<QList<PhotoAlbum>>> FakePhotoLibrary::albums(Kind)
{
    if (listingFails)
        co_return std::nullopt;
    co_return QList<PhotoAlbum>{PhotoAlbum{kAllId, QStringLiteral("所有照片")}};
}

// Records each page number asked for, even one past the end, where mid() returns an empty list.
QCoro::Task<QList<PhotoAsset>> FakePhotoLibrary::assets(PhotoAlbum, int page, int pageSize)
{
    pagesRead.append(page);
    co_return assetList.mid(qsizetype(page) * pageSize, pageSize);
}

QCoro::Task<QByteArray> FakePhotoLibrary::thumbnail(PhotoAsset asset, QSize size)
{
    thumbnailsRead.append(asset.id);
    QImage image(size, QImage::Format_RGB32);
    // The hue comes from the id, so an asset keeps its colour from call to call, whatever the
    // size.
    image.fill(QColor::fromHsv(int(qHash(asset.id) % 360), 160, 220));
    co_return encodeJpeg(image);
}

// An id without an entry in `files` gives an empty path, the same answer the folder library gives
// for a missing file.
QCoro::Task<QString> FakePhotoLibrary::file(PhotoAsset asset) { co_return files.value(asset.id); }

QCoro::Task<std::optional<QByteArray>> FakePhotoLibrary::fullBytes(PhotoAsset asset)
{
    // Noted before the unreadable test, so failed reads are recorded as well.
    fullBytesRead.append(asset.id);
    if (unreadable.contains(asset.id))
        co_return std::nullopt;
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    co_return encodeJpeg(image);
}

// Makes picture assets with the ids "0" to n-1: numbered(3) gives "0", "1" and "2".
QList<PhotoAsset> FakePhotoLibrary::numbered(int n)
{
    QList<PhotoAsset> out;
    for (int i = 0; i < n; ++i)
        out.append(PhotoAsset{QString::number(i), false, 0});
    return out;
}
