/*
 * Shows a picker's assets in a pager and edits the selection list it shares with that picker. Each
 * page starts as a spinner; showing a page asks for its bytes and its neighbours', which come from
 * the process-wide cache or the library, are decoded on a background thread and are then set on
 * the view. Every change to the selection, the full-size flag or the page goes through rebuild,
 * which derives the badge, mark and send button from the current state, so none of them keeps a
 * count of its own.
 */
#include "features/chat/picker/preview_page.h"

#include "features/chat/picker/photo_grid_view.h"
#include "features/moments/media_picker_page.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/pressable.h"
#include "widgets/selection_mark.h"
#include "widgets/viewer/image_pager.h"
#include "utils/background_pool.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr int kBadgePx = 28;
constexpr int kBottomBarPx = 80;
constexpr int kBottomInsetPx = 12;
constexpr int kMaxDecodedSide = 2560;

// The tick circle of the app bar: paints the shown asset's number, a tap toggles it.
class SelectBadge : public QWidget
{
public:
    // `number` is asked again at each paint, so update() is enough to show a changed selection.
    SelectBadge(std::function<int()> number, std::function<void()> tap, QWidget *parent)
        : QWidget(parent), m_number(std::move(number)), m_tap(std::move(tap))
    {
        // 28 + 16 = 44 px square: the 8 px margin around the circle takes taps as well.
        setFixedSize(kBadgePx + 16, kBadgePx + 16);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("选择"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        PhotoGridView::paintBadge(p, QRectF(8, 8, kBadgePx, kBadgePx), m_number());
    }
    // Accepted so that the matching release comes to this widget; an ignored press would pass to
    // the parent.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Sliding off the badge before letting go cancels the tap.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_tap();
    }

private:
    std::function<int()> m_number;
    std::function<void()> m_tap;
};

// The bar over the bottom of the pager: black at 54 %.
class ShadeBar : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 138)); }
};

// Decodes with the longer side held to 2560 px, which bounds the memory of one picture: 5120x3840
// is read as 2560x1920. The limit is the same for both sides, so it also holds after the rotation
// that auto-transform may apply. When the reader can't tell the size beforehand, the image is
// decoded unscaled.
QImage decodeBounded(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > kMaxDecodedSide)
        reader.setScaledSize(size.scaled(kMaxDecodedSide, kMaxDecodedSide, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

LruCache<QString, std::optional<QByteArray>> &PreviewPage::bytesCache()
{
    static LruCache<QString, std::optional<QByteArray>> cache(kCacheBytes);
    return cache;
}

// m_assets is declared before m_index and so is already filled when the index is clamped to it;
// keep that order. An empty list gives index 0, which is why users of m_assets.at(m_index) test
// for empty first. A null selection is replaced by a list of the page's own, so m_selected can be
// used without a test.
PreviewPage::PreviewPage(int initialIndex, QList<PhotoAsset> assets, Selection selectedAssets,
                         std::function<void()> onSelectionChanged, bool fullSize,
                         std::function<void(bool)> onFullSizeChanged, std::function<void()> onSend, QWidget *parent)
    : QWidget(parent), m_assets(std::move(assets)),
      m_selected(selectedAssets ? std::move(selectedAssets) : std::make_shared<QList<PhotoAsset>>()),
      m_onSelectionChanged(std::move(onSelectionChanged)), m_onFullSizeChanged(std::move(onFullSizeChanged)),
      m_onSend(std::move(onSend)), m_index(std::clamp(initialIndex, 0, std::max(0, int(m_assets.size()) - 1))),
      m_fullSize(fullSize)
{
    setObjectName(QStringLiteral("PreviewPage"));
    MobileAppBar::Style style;
    style.background = Qt::black;
    style.foreground = Qt::white;
    m_bar = new MobileAppBar(QString(), style);
    m_badge = new SelectBadge(
        [this] { return m_assets.isEmpty() ? 0 : selectIndex(m_assets.at(m_index)); }, [this] { toggleSelect(); },
        m_bar);
    m_badge->setObjectName(QStringLiteral("selectBadge"));
    m_bar->addAction(m_badge);
    QVBoxLayout *col = mobilepage::column(this, Qt::black, m_bar);

    m_pager = new ImagePager(this);
    QList<QWidget *> pages;
    for (int i = 0; i < m_assets.size(); ++i) {
        auto *view = new ZoomImageView(ZoomImageView::Anchor::Center);
        view->setLoading(36);
        pages.append(view);
    }
    m_asked = QList<bool>(m_assets.size(), false);
    m_pager->setPages(pages, m_index);
    col->addWidget(m_pager, 1);
    // Connected after setPages, because rebuild uses the mark and send button, which are created
    // further down.
    connect(m_pager, &ImagePager::pageChanged, this, [this](int page) {
        if (page == m_index)
            return;
        m_index = page;
        rebuild();
        showAround(page);
    });

    // Laid over the pager's bottom, not in the column.
    m_bottom = new ShadeBar(this);
    m_bottom->setObjectName(QStringLiteral("previewBottomBar"));
    auto *row = new QHBoxLayout(m_bottom);
    row->setContentsMargins(12, 0, 16, kBottomInsetPx);
    auto *toggle = new Pressable(m_bottom);
    toggle->setObjectName(QStringLiteral("fullSizeToggle"));
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setAccessibleName(QStringLiteral("原图"));
    toggle->setPressedShade(Qt::transparent);
    auto *toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(4, 8, 8, 8);
    toggleRow->setSpacing(6);
    m_fullMark = new SelectionMark(20, toggle);
    m_fullMark->setRingColor(Qt::white);
    m_fullMark->setSelected(m_fullSize, false);
    toggleRow->addWidget(m_fullMark);
    auto *label = new QLabel(QStringLiteral("原图"), toggle);
    label->setStyleSheet(QStringLiteral("color:white;font-size:14px;"));
    toggleRow->addWidget(label);
    toggle->setOnTap([this] { toggleFullSize(); });
    m_fullToggle = toggle;
    row->addWidget(toggle, 0, Qt::AlignBottom);
    row->addStretch(1);
    m_send = new QPushButton(QStringLiteral("发送"), m_bottom);
    m_send->setObjectName(QStringLiteral("sendButton"));
    m_send->setFixedHeight(32);
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setStyleSheet(MediaPickerPage::sendButtonStyle());
    connect(m_send, &QPushButton::clicked, this, [this] { send(); });
    row->addWidget(m_send, 0, Qt::AlignBottom);
    m_bottom->raise();

    // These come last: rebuild needs the badge, mark and button, showAround the pages and m_asked.
    rebuild();
    showAround(m_index);
}

// The cast relies on the constructor giving the pager ZoomImageView pages only.
ZoomImageView *PreviewPage::view(int i) const { return static_cast<ZoomImageView *>(m_pager->page(i)); }

bool PreviewPage::isSelected(const PhotoAsset &asset) const { return m_selected->contains(asset); }

// indexOf gives -1 for an absent asset, so the sum is 0, which the badge paints as an empty ring.
int PreviewPage::selectIndex(const PhotoAsset &asset) const { return int(m_selected->indexOf(asset)) + 1; }

void PreviewPage::toggleSelect()
{
    if (m_assets.isEmpty())
        return;
    // Refers into m_assets, so it stays valid while the asset is removed from m_selected. Numbers
    // are places in that list: with three selected, removing the first turns 2 and 3 into 1 and 2.
    const PhotoAsset &asset = m_assets.at(m_index);
    if (isSelected(asset))
        m_selected->removeAll(asset);
    else
        m_selected->append(asset);
    rebuild();
    if (m_onSelectionChanged)
        m_onSelectionChanged();
}

void PreviewPage::toggleFullSize()
{
    m_fullSize = !m_fullSize;
    rebuild();
    if (m_onFullSizeChanged)
        m_onFullSizeChanged(m_fullSize);
}

void PreviewPage::send()
{
    if (m_selected->isEmpty())
        return;
    // The picker's step closes the picker itself.
    QPointer<PreviewPage> self(this);
    if (m_onSend)
        m_onSend();
    // `self` becomes null if the callback deletes the page, so it is asked before `this` is used;
    // a page already closed is not popped again.
    if (AppNavigator::isOpen(self))
        AppNavigator::of(this)->popPage(this);
}

void PreviewPage::rebuild()
{
    m_badge->update();
    m_fullMark->setSelected(m_fullSize);
    const int n = int(m_selected->size());
    m_send->setEnabled(n > 0);
    m_send->setText(n > 0 ? QStringLiteral("发送(%1)").arg(n) : QStringLiteral("发送"));
}

void PreviewPage::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // No layout manages the bar, so it is placed by hand at each resize: in a page 800 px high its
    // top is at 720.
    m_bottom->setGeometry(0, height() - kBottomBarPx, width(), kBottomBarPx);
}

void PreviewPage::showAround(int i)
{
    // The page on screen is asked for first, then the next and the previous, so a swipe either way
    // finds its picture under way. At index 0 of 3 this loads 0 and 1 and skips -1. The flag is
    // set before load and not cleared, so each page is asked for once.
    for (int j : {i, i + 1, i - 1}) {
        if (j >= 0 && j < m_assets.size() && !m_asked.at(j)) {
            m_asked[j] = true;
            load(j);
        }
    }
}

QCoro::Task<void> PreviewPage::load(int i)
{
    QPointer<PreviewPage> self(this);
    // Copied because asset.id is still needed after the wait, when the page and its list may be
    // gone.
    const PhotoAsset asset = m_assets.at(i);
    std::optional<QByteArray> bytes;
    // Two levels of nothing: a null pointer means not cached, a pointer to an empty optional means
    // an earlier read failed, and then no new read starts.
    if (const std::optional<QByteArray> *hit = bytesCache().find(asset.id)) {
        bytes = *hit;
    } else {
        auto read = PhotoLibrary::instance().fullBytes(asset);
        bytes = co_await std::move(read);
        // Stored before the page is checked, so a read that outlives the page still serves the
        // next preview. A failed or empty read costs 1, so it counts towards the cap too.
        bytesCache().insert(asset.id, bytes, bytes ? std::max<qint64>(1, bytes->size()) : 1);
        if (!self)
            co_return;
    }
    // Unreadable: the spinner stays.
    if (bytes)
        co_await decode(i, *bytes);
}

QCoro::Task<void> PreviewPage::decode(int i, QByteArray bytes)
{
    QPointer<PreviewPage> self(this);
    // The lambda holds its own copy of the bytes, so decoding does not depend on the page or the
    // cache entry lasting.
    QFuture<QImage> work = QtConcurrent::run(backgroundPool(), [bytes] { return decodeBounded(bytes); });
    const QImage image = co_await work;
    // A picture that cannot be decoded leaves the spinner, as unreadable bytes do.
    if (!self || image.isNull())
        co_return;
    view(i)->setImage(image);
}
