#pragma once
// The phone's photo library as the pickers see it: access, albums, assets read in pages,
// sized thumbnails, an asset's file and its full bytes. On a desktop it is every folder
// where the user keeps pictures (with their subfolders), newest first; tests install
// FakePhotoLibrary.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

struct PhotoAsset {
    QString id; // unique within the library
    bool video = false;
    qint64 durationMs = 0; // videos; 0 when unknown
    bool operator==(const PhotoAsset &o) const { return id == o.id; }
};

struct PhotoAlbum {
    QString id;
    QString name;
};

class PhotoLibrary
{
public:
    enum class Access { Full, Limited, Denied };
    enum class Kind { Pictures, PicturesAndVideos };

    virtual ~PhotoLibrary() = default;

    virtual QCoro::Task<Access> requestAccess() = 0;
    // The albums holding `kind`, the album of all of them first; nothing when they cannot
    // be listed.
    virtual QCoro::Task<std::optional<QList<PhotoAlbum>>> albums(Kind kind) = 0;
    // Page `page` (from 0) of `album`, `pageSize` assets a page, newest first; empty past the end.
    virtual QCoro::Task<QList<PhotoAsset>> assets(PhotoAlbum album, int page, int pageSize) = 0;
    // A picture covering `size` (JPEG bytes, the view crops it; a video's first picture);
    // empty when there is none.
    virtual QCoro::Task<QByteArray> thumbnail(PhotoAsset asset, QSize size) = 0;
    // The asset's local file; empty when it has none.
    virtual QCoro::Task<QString> file(PhotoAsset asset) = 0;
    // The asset's whole file; nothing when it cannot be read.
    virtual QCoro::Task<std::optional<QByteArray>> fullBytes(PhotoAsset asset) = 0;

    static PhotoLibrary &instance();
    // Replaces the library (not owned); nullptr restores the platform's own.
    static void setInstance(PhotoLibrary *library);

    // Past these the Linux library stops listing, or refuses to read a file whole.
    static constexpr int kMaxAssets = 20000;
    static constexpr qint64 kMaxFullBytes = 64 * 1024 * 1024;
};

// Reads one album's assets page by page for a grid: one read at a time, none after a
// page came back empty.
class PhotoAssetPager
{
public:
    explicit PhotoAssetPager(int pageSize) : m_pageSize(pageSize) {}
    ~PhotoAssetPager() { *m_alive = false; }
    PhotoAssetPager(const PhotoAssetPager &) = delete;
    PhotoAssetPager &operator=(const PhotoAssetPager &) = delete;

    void setAlbum(const PhotoAlbum &album) { m_album = album; }
    // Reads the next page from the library; true when it added assets.
    QCoro::Task<bool> loadNext();

    const QList<PhotoAsset> &assets() const { return m_assets; }
    bool hasMore() const { return m_hasMore; }

private:
    int m_pageSize;
    std::optional<PhotoAlbum> m_album;
    QList<PhotoAsset> m_assets;
    int m_next = 0;
    bool m_loading = false;
    bool m_hasMore = true;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Folders of pictures: every picture (and video) below them is an asset, its id the
// absolute path. By default the XDG pictures, download and desktop folders and the
// client's own save folders. Access is refused while none of them holds anything to show.
// The listing of an album is taken when its first page is read, off the UI thread.
class PicturesFolderLibrary : public PhotoLibrary
{
public:
    PicturesFolderLibrary(); // the user's folders (defaultRoots())
    explicit PicturesFolderLibrary(QString root);
    explicit PicturesFolderLibrary(QStringList roots);
    // The folders read, without one that lies inside another.
    QStringList roots() const;
    static QStringList defaultRoots();

    QCoro::Task<Access> requestAccess() override;
    QCoro::Task<std::optional<QList<PhotoAlbum>>> albums(Kind kind) override;
    QCoro::Task<QList<PhotoAsset>> assets(PhotoAlbum album, int page, int pageSize) override;
    QCoro::Task<QByteArray> thumbnail(PhotoAsset asset, QSize size) override;
    QCoro::Task<QString> file(PhotoAsset asset) override;
    QCoro::Task<std::optional<QByteArray>> fullBytes(PhotoAsset asset) override;

    static bool isPicture(const QString &path);
    static bool isVideo(const QString &path);

private:
    bool inside(const QString &path) const;

    QStringList m_roots; // empty: defaultRoots()
    QHash<QString, QList<PhotoAsset>> m_listings; // album id → assets, newest first
};

// A library held in memory: `assetList` in album order, thumbnails and full bytes made
// up (a small picture) unless the id is `unreadable`.
// Counts the reads so tests see what was asked.
class FakePhotoLibrary : public PhotoLibrary
{
public:
    QCoro::Task<Access> requestAccess() override;
    QCoro::Task<std::optional<QList<PhotoAlbum>>> albums(Kind kind) override;
    QCoro::Task<QList<PhotoAsset>> assets(PhotoAlbum album, int page, int pageSize) override;
    QCoro::Task<QByteArray> thumbnail(PhotoAsset asset, QSize size) override;
    QCoro::Task<QString> file(PhotoAsset asset) override;
    QCoro::Task<std::optional<QByteArray>> fullBytes(PhotoAsset asset) override;

    // Assets whose ids are 0, 1, ... n-1.
    static QList<PhotoAsset> numbered(int n);

    Access access = Access::Full;
    bool listingFails = false;
    QList<PhotoAsset> assetList;
    QHash<QString, QString> files;    // asset id → file; none: the asset has no file
    QStringList unreadable;           // ids whose full bytes cannot be read
    QList<int> pagesRead;             // page numbers asked, in order
    QStringList thumbnailsRead;       // ids
    QStringList fullBytesRead;        // ids
};
