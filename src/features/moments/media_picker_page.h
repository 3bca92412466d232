#pragma once
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QPushButton;
class SelectionMark;

enum class PickedMediaType { Image, Video };

// One item handed over by the picker: its kind and its local file.
struct PickedMedia {
    PickedMediaType kind = PickedMediaType::Image;
    QString path;
};

class MediaPickerPage;

// Where an album grid of the photo library plugs into the picker (thumbnails with selection,
// the preview page and "发送"). Without one, or when it has nothing to show, the page hands
// the choice to the system's multi-picture picker at once.
class MediaAlbum
{
public:
    virtual ~MediaAlbum() = default;
    // Fills `page->albumArea()` and returns true when the library can be read and holds
    // assets; false leaves the page to the system picker.
    virtual QCoro::Task<bool> open(MediaPickerPage *page) = 0;
};

// Picks the media of a new moment. The result goes only through `onPicked`, called before
// the page closes; the page pops nothing.
class MediaPickerPage : public QWidget
{
    Q_OBJECT
public:
    using OnPicked = std::function<void(const QList<PickedMedia> &)>;
    using AlbumFactory = std::function<std::unique_ptr<MediaAlbum>()>;

    MediaPickerPage(OnPicked onPicked, int maxCount, int maxVideoCount, const QString &title,
                    QWidget *parent = nullptr);
    ~MediaPickerPage() override;

    // The source of album grids (PhotoAlbumGrid shows the photo library); by default none:
    // the system picker opens at once.
    static void setAlbumFactory(AlbumFactory factory);
    // The style of the green "发送" buttons of the pickers.
    static QString sendButtonStyle();

    int maxCount() const { return m_maxCount; }
    int maxVideoCount() const { return m_maxVideoCount; }
    QString title() const { return m_title; }
    bool fullSize() const { return m_fullSize; }
    void setFullSize(bool on);
    // The toast when the selection is full, "%1" standing for maxCount.
    QString countLimitText() const { return m_countLimitText; }
    void setCountLimitText(const QString &text) { m_countLimitText = text; }
    // The type filter of the system picker (pictures by default); a picked video (by its
    // extension, any letter case) is handed over as a video.
    QString pickerFilter() const { return m_pickerFilter; }
    void setPickerFilter(const QString &filter) { m_pickerFilter = filter; }
    // Whether a video cell of the album also shows a small play sign at its bottom left.
    bool videoPlayBadge() const { return m_videoPlayBadge; }
    void setVideoPlayBadge(bool on) { m_videoPlayBadge = on; }
    // The album grid shown, or null.
    MediaAlbum *album() const { return m_album.get(); }
    // The grid's place between the app bar and the bottom bar.
    QWidget *albumArea() const { return m_albumArea; }
    // The bottom bar's "发送" follows the album's selection.
    void setSelectedCount(int n);
    // Calls `onPicked` with `items` (when there are any) and closes the page if it is open.
    void handOver(const QList<PickedMedia> &items);

signals:
    void sendRequested();
    void fullSizeChanged(bool on);

protected:
    void showEvent(QShowEvent *e) override;

private:
    QCoro::Task<void> initAlbum();
    QCoro::Task<void> openSystemPicker();

    OnPicked m_onPicked;
    int m_maxCount;
    int m_maxVideoCount;
    QString m_title;
    QString m_countLimitText = QStringLiteral("最多只能选择 %1 个");
    QString m_pickerFilter;
    bool m_videoPlayBadge = true;
    bool m_fullSize = false;
    bool m_started = false;
    std::unique_ptr<MediaAlbum> m_album;
    QWidget *m_albumArea;
    SelectionMark *m_fullMark;
    QPushButton *m_send;
};
