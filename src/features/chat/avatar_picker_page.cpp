/*
 * Fills a grid of thumbnails from the photo library and closes the page with the path of the
 * picture tapped. The first showEvent() starts initAlbum(), which goes on either to loadNextPage()
 * or to openSystemPicker(). m_pager holds the pictures and the grid is told just their number, so
 * a cell's index is a position in assets(). After a wait the coroutines test that the page is
 * still there before they use it.
 */
#include "features/chat/avatar_picker_page.h"

#include "features/chat/picker/photo_grid_view.h"
#include "features/chat/picker/picker_thumbs.h"
#include "platform/ui/open_file_dialog.h"
#include "utils/logged_task.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

AvatarPickerPage::AvatarPickerPage(const QString &title, QWidget *parent)
    : QWidget(parent), m_bar(new MobileAppBar(title)), m_grid(new PhotoGridView(PhotoGridView::kGap, this)),
      m_thumbs(new PickerThumbs(PickerThumbs::avatarCache(), QSize(kThumbPx, kThumbPx), this))
{
    setObjectName(QStringLiteral("AvatarPickerPage"));
    QVBoxLayout *col = mobilepage::column(this, Qt::white, m_bar);
    m_grid->setObjectName(QStringLiteral("avatarGrid"));
    col->addWidget(m_grid, 1);
    m_grid->setCellPainter([this](QPainter &p, const QRect &cell, int i) {
        // The index is not tested here, so the count given to the grid must not exceed
        // assets().size().
        PickerThumbs::paintCover(p, cell, m_thumbs->get(assets().at(i)));
    });
    // A thumbnail that arrives later repaints the whole viewport, and the cell painter then asks
    // for it again.
    connect(m_thumbs, &PickerThumbs::loaded, m_grid->viewport(), qOverload<>(&QWidget::update));
    connect(m_grid, &PhotoGridView::endNear, this, [this] { detachedLogged(loadNextPage(), "avatar picker page"); });
    connect(m_grid, &PhotoGridView::tapped, this, [this](int i, QPoint) {
        if (i >= 0 && i < assets().size())
            detachedLogged(pick(assets().at(i)), "avatar pick");
    });
}

void AvatarPickerPage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A page can be shown more than once, but the library is asked just the first time.
    if (m_started)
        return;
    m_started = true;
    // After the page is on screen, so a dialog opens over it.
    QTimer::singleShot(0, this, [this] { detachedLogged(initAlbum(), "avatar picker"); });
}

QCoro::Task<void> AvatarPickerPage::initAlbum()
{
    QPointer<AvatarPickerPage> self(this);
    PhotoLibrary &library = PhotoLibrary::instance();
    auto ask = library.requestAccess();
    const PhotoLibrary::Access access = co_await std::move(ask);
    if (!AppNavigator::isOpen(self))
        co_return;
    if (access != PhotoLibrary::Access::Denied) {
        auto list = library.albums(PhotoLibrary::Kind::Pictures);
        const std::optional<QList<PhotoAlbum>> albums = co_await std::move(list);
        if (!AppNavigator::isOpen(self))
            co_return;
        // Denied access, a missing list and an empty list all fall through to the dialog below.
        // Otherwise the first album is the one shown.
        if (albums && !albums->isEmpty()) {
            m_pager.setAlbum(albums->first());
            auto page = loadNextPage();
            co_await std::move(page);
            co_return;
        }
    }
    auto picker = openSystemPicker();
    co_await std::move(picker);
}

QCoro::Task<void> AvatarPickerPage::loadNextPage()
{
    QPointer<AvatarPickerPage> self(this);
    auto read = m_pager.loadNext();
    const bool added = co_await std::move(read);
    // The grid learns of new pictures through this call; a read that added none leaves its count
    // alone.
    if (self && added)
        m_grid->setCount(int(assets().size()));
}

QCoro::Task<void> AvatarPickerPage::openSystemPicker()
{
    QPointer<AvatarPickerPage> self(this);
    auto ask = OpenFileDialog::instance().getOpenPath(this, m_bar->title(), OpenFileDialog::imageFilter());
    const QString path = co_await std::move(ask);
    // A cancel leaves the page as it is.
    if (!AppNavigator::isOpen(self) || path.isEmpty())
        co_return;
    AppNavigator::of(this)->popPage(this, path);
}

QCoro::Task<void> AvatarPickerPage::pick(PhotoAsset asset)
{
    // A second tap while a file is being looked up is dropped, as two lookups could each try to
    // pop the page.
    if (m_picking)
        co_return;
    QPointer<AvatarPickerPage> self(this);
    m_picking = true;
    auto find = PickerThumbs::localFile(asset);
    const QString path = co_await std::move(find);
    if (!AppNavigator::isOpen(self))
        co_return;
    // Cleared before the path is tested, so another picture can be tapped when this one has no
    // file.
    m_picking = false;
    if (!path.isEmpty())
        AppNavigator::of(this)->popPage(this, path);
}
