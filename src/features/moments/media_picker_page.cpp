/*
 * Builds a page with a title bar, an album area and a bottom bar, and passes picked files to a
 * callback. The first show event starts initAlbum() through the event loop; it asks the factory
 * for an album and, when there is none or it reports nothing shown, goes on to the system's file
 * dialog. Both coroutines hold a QPointer, because the page can be destroyed while they wait.
 * handOver() ends the dialog path, calling the callback first and closing the page second.
 */
#include "features/moments/media_picker_page.h"

#include "core/sender/media_senders.h"
#include "platform/ui/open_file_dialog.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/pressable.h"
#include "widgets/selection_mark.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One factory shared by all pages, returned by reference so that setAlbumFactory() can replace it.
// It is read when initAlbum() runs, so a later change does not reach a page already started.
MediaPickerPage::AlbumFactory &albumFactory()
{
    // No grid by default: the system's picker reaches every folder at once.
    static MediaPickerPage::AlbumFactory factory;
    return factory;
}

// The white bar under the grid with a hairline on top.
class BottomBar : public QWidget
{
public:
    explicit BottomBar(QWidget *parent) : QWidget(parent) { setFixedHeight(56); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.fillRect(QRect(0, 0, width(), 1), Theme::color(Theme::kDivider));
    }
};

} // namespace

QString MediaPickerPage::sendButtonStyle()
{
    return QStringLiteral("QPushButton{background:#07C160;color:white;border:none;border-radius:6px;"
                          "padding:0 14px;font-size:14px;}"
                          "QPushButton:disabled{background:#E0E0E0;color:#FFFFFF;}");
}

MediaPickerPage::MediaPickerPage(OnPicked onPicked, int maxCount, int maxVideoCount, const QString &title, QWidget *parent)
    : QWidget(parent), m_onPicked(std::move(onPicked)), m_maxCount(maxCount), m_maxVideoCount(maxVideoCount),
      m_title(title)
{
    setObjectName(QStringLiteral("MediaPickerPage"));
    QVBoxLayout *col = mobilepage::column(this, Qt::white, new MobileAppBar(title));

    m_albumArea = new QWidget(this);
    m_albumArea->setObjectName(QStringLiteral("albumArea"));
    col->addWidget(m_albumArea, 1);

    auto *bar = new BottomBar(this);
    auto *row = new QHBoxLayout(bar);
    // The top margin of 1 keeps the row clear of the hairline that BottomBar paints.
    row->setContentsMargins(12, 1, 16, 0);
    auto *toggle = new Pressable(bar);
    toggle->setObjectName(QStringLiteral("fullSizeToggle"));
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setAccessibleName(QStringLiteral("原图"));
    auto *toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(4, 8, 8, 8);
    toggleRow->setSpacing(6);
    m_fullMark = new SelectionMark(20, toggle);
    toggleRow->addWidget(m_fullMark);
    auto *label = new QLabel(QStringLiteral("原图"), toggle);
    label->setStyleSheet(QStringLiteral("color:#1F1F1F;font-size:14px;"));
    toggleRow->addWidget(label);
    toggle->setOnTap([this] { setFullSize(!m_fullSize); });
    row->addWidget(toggle);
    row->addStretch(1);
    m_send = new QPushButton(QStringLiteral("发送"), bar);
    m_send->setObjectName(QStringLiteral("sendButton"));
    m_send->setFixedHeight(32);
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setStyleSheet(sendButtonStyle());
    m_send->setEnabled(false);
    // A click only emits the signal: the page keeps no list of selected items, so they have to
    // come back in through handOver().
    connect(m_send, &QPushButton::clicked, this, &MediaPickerPage::sendRequested);
    row->addWidget(m_send);
    col->addWidget(bar);
}

MediaPickerPage::~MediaPickerPage() = default;

void MediaPickerPage::setAlbumFactory(AlbumFactory factory) { albumFactory() = std::move(factory); }

// A count of 3 gives an enabled "发送(3)"; zero or less gives the plain, disabled button.
void MediaPickerPage::setSelectedCount(int n)
{
    m_send->setEnabled(n > 0);
    m_send->setText(n > 0 ? QStringLiteral("发送(%1)").arg(n) : QStringLiteral("发送"));
}

void MediaPickerPage::setFullSize(bool on)
{
    // The flag and the mark change before the signal goes out, so a slot reading fullSize() sees
    // the new value. The signal is emitted even when the value is unchanged.
    m_fullSize = on;
    m_fullMark->setSelected(on);
    emit fullSizeChanged(on);
}

void MediaPickerPage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A widget gets a show event each time it is shown again; the flag keeps the picking from
    // starting twice.
    if (m_started)
        return;
    m_started = true;
    // After the page is on screen, so that the system picker opens over it.
    QTimer::singleShot(0, this, [this] { initAlbum(); });
}

QCoro::Task<void> MediaPickerPage::initAlbum()
{
    QPointer<MediaPickerPage> self(this);
    // An unset factory tests false, and a factory may also return null; both leave m_album null
    // and lead to the system picker.
    if (albumFactory())
        m_album = albumFactory()();
    if (m_album) {
        auto open = m_album->open(this);
        const bool shown = co_await std::move(open);
        // Checked before the page is used again after the wait: a page no longer open, or one
        // whose album is shown, must not get the system dialog.
        if (!AppNavigator::isOpen(self) || shown)
            co_return;
    }
    co_await openSystemPicker();
}

QCoro::Task<void> MediaPickerPage::openSystemPicker()
{
    QPointer<MediaPickerPage> self(this);
    const QString filter = m_pickerFilter.isEmpty() ? OpenFileDialog::imageFilter() : m_pickerFilter;
    auto ask = OpenFileDialog::instance().getOpenPaths(this, m_title, filter);
    const QStringList paths = co_await std::move(ask);
    if (!self)
        co_return;
    // Every pick goes on, in the picker's order: the caller's rules cap them.
    QList<PickedMedia> items;
    for (const QString &path : paths)
        items.append(PickedMedia{VideoSender::isVideoName(path) ? PickedMediaType::Video : PickedMediaType::Image, path});
    // An empty list is passed on too; handOver() then skips the callback and just closes the page.
    handOver(items);
}

void MediaPickerPage::handOver(const QList<PickedMedia> &items)
{
    // The callback must leave this page alive, since the page is used again right below.
    if (!items.isEmpty() && m_onPicked)
        m_onPicked(items);
    if (AppNavigator::isOpen(this))
        AppNavigator::of(this)->popPage(this);
}
