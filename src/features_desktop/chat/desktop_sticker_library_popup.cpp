/*
 * Lets the user browse sticker packs in a popup and send a sticker from it. The entry point builds
 * a body widget, gives it the callback that sends and closes, and opens it in a DesktopPopup. The
 * body loads the chosen pack through its loader and rebuilds the grid for each state: spinner,
 * empty text or tiles. A tile fetches and decodes its own picture once it is shown. Loading and
 * sending are coroutines that may outlive the widgets, so they hold QPointers and test them after
 * a co_await, before touching members.
 */
#include "features_desktop/chat/desktop_sticker_library_popup.h"

#include "core/sender/media_senders.h"
#include "core/sticker/global_sticker_cache.h"
#include "core/sticker/sticker_config_mock.h"
#include "features_desktop/chat/sticker_hover.h"
#include "widgets/app_navigator.h"
#include "widgets/desktop_popup.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/spinner.h"
#include "widgets/colour_mix.h"
#include "utils/background_pool.h"
#include "utils/shown_text.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QColor kBlue(0x3B, 0x82, 0xF6);
const QColor kHoverFill(0xEA, 0xF2, 0xFF);

// The first frame of a sticker file, fitted in `side` pixels, off the UI thread.
QImage readFitted(const QString &file, int side)
{
    QImageReader reader(file);
    // Asking for the size before the read lets the decoder scale while decoding: a 512x256 file
    // with side 128 is read as 128x64. When the format can't tell its size, the image is read at
    // full size; an unreadable file gives a null image.
    const QSize full = reader.size();
    if (full.isValid() && !full.isEmpty())
        reader.setScaledSize(full.scaled(side, side, Qt::KeepAspectRatio));
    return reader.read();
}

// Square cells in 4 columns with 10 px between them and a 12 px margin.
class TileGrid : public QWidget
{
public:
    static constexpr int Columns = 4, Gap = 10, Margin = 12;
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // Counts every child object, while resizeEvent places widgets only, so the grid must have
        // nothing but tiles as children. At width 400 a side is (400 - 24 - 30) / 4 = 86; nine
        // tiles make (9 + 3) / 4 = 3 rows and a height of 24 + 3 * 86 + 2 * 10 = 302.
        const int n = int(children().size());
        const int rows = (n + Columns - 1) / Columns;
        return rows == 0 ? 0 : 2 * Margin + rows * side(w) + (rows - 1) * Gap;
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const int s = side(width());
        int i = 0;
        for (QObject *o : children())
            if (auto *w = qobject_cast<QWidget *>(o)) {
                // Row by row in child order: with a side of 86, tile 5 is in column 1 of row 1, at
                // 12 + 96 = 108 both ways.
                w->setGeometry(Margin + (i % Columns) * (s + Gap), Margin + (i / Columns) * (s + Gap), s, s);
                ++i;
            }
        // Keeps a parent from squeezing the rows. The height depends on the width alone, so the
        // resize this may cause settles at once.
        setMinimumHeight(heightForWidth(width()));
    }

private:
    // Never below 1, so a width too small for the margins and gaps gives no negative sizes.
    static int side(int w) { return qMax(1, (w - 2 * Margin - (Columns - 1) * Gap) / Columns); }
};

} // namespace

// One pack of the pack column: name in up to two lines, selected in blue.
class StickerPackTile : public QWidget
{
public:
    StickerPackTile(const QString &name, QWidget *parent)
        : QWidget(parent), m_name(showntext::bounded(name, showntext::kName))
    {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        m_hover = new HoverFade(this);
        // As tall as the name: one line, or two when it does not fit the column (109 px
        // less the margins).
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        // Measured in DemiBold, the weight of the selected state, so that selecting a pack needs
        // no more lines than were reserved. The 16 and 20 are the box and text insets of
        // paintEvent, leaving 73 px; change them together.
        const int lines = QFontMetrics(f).horizontalAdvance(m_name) > 109 - 16 - 20 ? 2 : 1;
        // 45 px for one line, 62 px for two.
        setFixedHeight(4 + 10 + lines * 17 + 10 + 4);
    }
    std::function<void()> onTap;
    void setSelected(bool on)
    {
        m_selected = on;
        update();
    }
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(8, 4, -8, -4);
        // Both ends are the same grey, one of them with alpha 0, so hovering changes the opacity
        // and not the hue.
        QColor fill = m_selected ? kHoverFill : mixColour(QColor(0xF0, 0xF0, 0xF0, 0), QColor(0xF0, 0xF0, 0xF0), m_hover->value());
        p.setPen(m_selected ? QPen(kBlue, 1) : Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        p.setPen(m_selected ? QColor(0x25, 0x63, 0xEB) : QColor(0x1F, 0x1F, 0x1F));
        const QRectF text = box.adjusted(10, 10, -10, -10);
        const QFontMetrics fm(f);
        // Two lines at most, the second ellipsised.
        QString first = m_name, second;
        // Finds the first prefix that is too wide and breaks before its last character, not at a
        // word. If seven characters fit and the eighth doesn't, the first line gets seven and the
        // second starts at index 7.
        for (int n = 1; n <= m_name.size(); ++n)
            if (fm.horizontalAdvance(m_name.left(n)) > text.width()) {
                first = m_name.left(n - 1);
                second = showntext::elided(fm, m_name.mid(n - 1), Qt::ElideRight, int(text.width()));
                break;
            }
        p.drawText(QRectF(text.left(), text.top(), text.width(), 17), Qt::AlignLeft | Qt::AlignVCenter, first);
        if (!second.isEmpty())
            p.drawText(QRectF(text.left(), text.top() + 17, text.width(), 17), Qt::AlignLeft | Qt::AlignVCenter, second);
    }
    void enterEvent(QEnterEvent *) override { m_hover->setHovered(true); }
    void leaveEvent(QEvent *) override { m_hover->setHovered(false); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap)
            onTap();
    }

private:
    QString m_name;
    bool m_selected = false;
    HoverFade *m_hover;
};

StickerLibraryTile::StickerLibraryTile(StickerItem item, QWidget *parent) : QWidget(parent), m_item(std::move(item))
{
    setCursor(Qt::PointingHandCursor);
    m_hover = new HoverFade(this);
}

void StickerLibraryTile::showEvent(QShowEvent *)
{
    // m_loading stays set after the load, so a tile asks for its picture once, however often it is
    // hidden and shown.
    if (m_loading || !m_picture.isNull() || width() < 2)
        return;
    m_loading = true;
    // In device pixels, so the picture stays sharp on a scaled screen: a tile 86 wide at ratio 1.5
    // asks for 129.
    const int side = std::clamp(int(std::lround(width() * devicePixelRatioF())), 64, 1024);
    // The returned task is dropped: a QCoro task starts at once and runs on without its owner.
    load(side);
}

QCoro::Task<void> StickerLibraryTile::load(int side)
{
    QPointer<StickerLibraryTile> self(this);
    auto fetch = GlobalStickerCache::instance().getLocalFile(m_item.url);
    const QString file = co_await std::move(fetch);
    if (!self || file.isEmpty())
        co_return; // nothing to show: the plain tile stays
    // The worker gets copies and no pointer to the tile, so it can finish after the tile is gone.
    // The co_await resumes on the UI thread, where the members may be set.
    QFuture<QImage> work = QtConcurrent::run(backgroundPool(), [file, side] { return readFitted(file, side); });
    const QImage picture = co_await work;
    if (!self)
        co_return;
    m_picture = picture;
    update();
}

void StickerLibraryTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintStickerHoverBox(p, QRectF(rect()), 12, QColor(0xF6, 0xF6, 0xF6), m_hover->value());
    if (m_picture.isNull())
        return;
    const QRectF inner = QRectF(rect()).adjusted(8, 8, -8, -8);
    QPainterPath clip;
    clip.addRoundedRect(inner, 10, 10);
    p.setClipPath(clip);
    // The picture was read for the whole tile width, but the inner box is 16 px smaller, so it is
    // fitted again: 86x43 in a tile of 86 is drawn as 70x35, centred.
    const QSizeF fitted = QSizeF(m_picture.size()).scaled(inner.size(), Qt::KeepAspectRatio);
    const QRectF target(inner.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    p.drawImage(target, m_picture);
}

void StickerLibraryTile::enterEvent(QEnterEvent *)
{
    m_hover->setHovered(true);
}

void StickerLibraryTile::leaveEvent(QEvent *)
{
    m_hover->setHovered(false);
}

void StickerLibraryTile::mouseReleaseEvent(QMouseEvent *e)
{
    // Acts on release inside the tile, so dragging off before letting go cancels the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

StickerLibraryBody::StickerLibraryBody(QList<StickerPack> packs, Loader loadStickers, Pick onPick, QWidget *parent)
    : QWidget(parent), m_packs(std::move(packs)), m_loader(std::move(loadStickers)), m_onPick(std::move(onPick))
{
    setObjectName(QStringLiteral("StickerLibraryBody"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Without packs there is no m_main or m_mainLayout, so showGrid must not run; choosePack holds
    // to that, since no index is in range.
    if (m_packs.isEmpty()) {
        m_empty = new QLabel(QStringLiteral("暂无表情包"), this);
        m_empty->setAlignment(Qt::AlignCenter);
        row->addWidget(m_empty);
        return;
    }
    if (m_packs.size() > 1) {
        m_packColumn = new QWidget(this);
        m_packColumn->setObjectName(QStringLiteral("StickerPackColumn"));
        m_packColumn->setFixedWidth(110);
        m_packColumn->setStyleSheet(
            QStringLiteral("#StickerPackColumn{background:#F7F7F7;border-right:1px solid #EDEDED;}"));
        auto *scroll = plainScrollArea(m_packColumn);
        auto *list = new QWidget;
        auto *col = new QVBoxLayout(list);
        // The one pixel on the right makes the 110 px column the 109 px that StickerPackTile
        // measures with.
        col->setContentsMargins(0, 10, 1, 10);
        col->setSpacing(0);
        for (int i = 0; i < m_packs.size(); ++i) {
            auto *tile = new StickerPackTile(m_packs[i].name, list);
            // The index is shared by m_packTiles and m_packs, so both must keep the same order.
            tile->onTap = [this, i] { choosePack(i); };
            col->addWidget(tile);
            m_packTiles.append(tile);
        }
        col->addStretch(1);
        scroll->setWidget(list);
        auto *holder = new QVBoxLayout(m_packColumn);
        holder->setContentsMargins(0, 0, 0, 0);
        holder->addWidget(scroll);
        row->addWidget(m_packColumn);
    }
    m_main = new QWidget(this);
    m_mainLayout = new QVBoxLayout(m_main);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);
    auto *divider = new QWidget(m_main);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:#EDEDED;"));
    m_mainLayout->addWidget(divider);
    row->addWidget(m_main, 1);
    m_curPack = m_packs.first();
    // Runs at once up to its first suspension and calls showGrid on the way, so the layout, the
    // pack tiles and m_curPack must be ready before it.
    load(m_curPack.id);
}

QString StickerLibraryBody::emptyText() const
{
    return m_empty && m_tiles.isEmpty() ? m_empty->text() : QString();
}

void StickerLibraryBody::choosePack(int index)
{
    if (index < 0 || index >= m_packs.size() || m_packs[index].id == m_curPack.id)
        return;
    m_curPack = m_packs[index];
    load(m_curPack.id);
}

// Takes the id by value: a reference to m_curPack.id would change under a suspended load when
// another pack is chosen.
QCoro::Task<void> StickerLibraryBody::load(QString packId)
{
    QPointer<StickerLibraryBody> self(this);
    // Choosing pack A and then B gives them epochs 1 and 2; when A's answer comes late, 1 differs
    // from 2 and it is dropped.
    const quint64 epoch = ++m_loadEpoch;
    m_loading = true;
    m_items.clear();
    showGrid();
    QList<StickerItem> items;
    try {
        auto read = m_loader(packId);
        items = co_await std::move(read);
    } catch (const std::exception &e) {
        // The list stays empty after a failure, so the grid goes from the spinner to the empty
        // text.
        qWarning().noquote() << "❌ 贴纸加载失败:" << e.what();
    }
    // Only the pack chosen last fills the grid.
    if (!self || epoch != m_loadEpoch)
        co_return;
    m_items = items;
    m_loading = false;
    showGrid();
}

void StickerLibraryBody::showGrid()
{
    for (int i = 0; i < m_packTiles.size(); ++i)
        m_packTiles[i]->setSelected(m_packs[i].id == m_curPack.id);
    // Deletes the sticker tiles and the empty label too, hence the resets below. Pack tiles live
    // outside the holder, so a tap on one may lead here; a sticker tile's own handler must not, or
    // the tile would be deleted while running.
    delete m_gridHolder;
    m_tiles.clear();
    m_empty = nullptr;
    m_gridHolder = new QWidget(m_main);
    auto *lay = new QVBoxLayout(m_gridHolder);
    lay->setContentsMargins(0, 0, 0, 0);
    if (m_loading) {
        lay->addWidget(new Spinner(20, QColor(0x9E, 0x9E, 0x9E), m_gridHolder, 2), 0, Qt::AlignCenter);
    } else if (m_items.isEmpty()) {
        m_empty = new QLabel(QStringLiteral("暂无贴纸"), m_gridHolder);
        QFont f = m_empty->font();
        f.setPixelSize(12);
        m_empty->setFont(f);
        m_empty->setStyleSheet(QStringLiteral("color:#9E9E9E;"));
        lay->addWidget(m_empty, 0, Qt::AlignCenter);
    } else {
        auto *scroll = plainScrollArea(m_gridHolder);
        auto *grid = new TileGrid;
        for (const StickerItem &item : std::as_const(m_items)) {
            auto *tile = new StickerLibraryTile(item, grid);
            // The closure has its own copy of the item, so a pick doesn't depend on m_items.
            connect(tile, &StickerLibraryTile::clicked, this, [this, item] { pick(item); });
            m_tiles.append(tile);
        }
        scroll->setWidget(grid);
        lay->addWidget(scroll);
    }
    m_mainLayout->addWidget(m_gridHolder, 1);
}

QCoro::Task<void> StickerLibraryBody::pick(StickerItem item)
{
    // A click while the send is under way would send again.
    if (m_picking)
        co_return;
    m_picking = true;
    QPointer<StickerLibraryBody> self(this);
    try {
        if (m_onPick) {
            auto send = m_onPick(item);
            co_await std::move(send);
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "❌ 贴纸发送失败:" << e.what();
    }
    // A successful send may have closed the popup and destroyed this body. After a failure it is
    // still there, and clearing the flag allows another try.
    if (self)
        m_picking = false;
}

namespace {

QCoro::Task<QList<StickerItem>> catalogueStickers(QString packId)
{
    // Never suspends, so the load awaiting it goes on to the finished grid in the same call.
    co_return StickerConfigMock::stickersByPack(packId);
}

// Sends, then closes the popup holding `body` while the opener is still there.
QCoro::Task<void> sendAndClose(QPointer<QWidget> context, QPointer<QWidget> body, qint64 burnSeconds, qint64 convId,
                               bool isGroup, StickerItem item, qint64 toUid)
{
    auto send = StickerSender::sendSticker(burnSeconds, convId, isGroup, std::move(item), toUid);
    // An exception leaves here past the close, so the popup stays open and pick logs the failure.
    co_await std::move(send);
    if (context && body)
        ModalOverlay::closeWith(body);
}

} // namespace

QCoro::Task<void> DesktopStickerLibraryPopup::show(QWidget *context, qint64 burnSeconds, qint64 convId, bool isGroup,
                                                   StickerLibraryBody::Loader loadStickers, QList<StickerPack> packs,
                                                   qint64 toUid)
{
    // A single pack has no pack column, so its name is shown as the title.
    const QString title = packs.size() == 1 ? showntext::bounded(packs.first().name, showntext::kName)
                                            : QStringLiteral("表情库");
    QPointer<QWidget> ctx(context);
    auto body = QPointer<QWidget>();
    auto *created = new StickerLibraryBody(packs, std::move(loadStickers), nullptr);
    body = created;
    // Set after construction because the callback needs a pointer to the body itself.
    created->setOnPick([ctx, body, burnSeconds, convId, isGroup, toUid](StickerItem item) {
        // The lambda is not a coroutine but passes its captures by value to one, so the send
        // survives the closure being destroyed with the body.
        return sendAndClose(ctx, body, burnSeconds, convId, isGroup, std::move(item), toUid);
    });
    DesktopPopupOptions opts;
    opts.minWidth = 420;
    opts.maxWidth = 620;
    opts.minHeight = 460;
    opts.maxHeight = 660;
    opts.showBack = true;
    opts.padding = {};
    auto shown = DesktopPopup::show(context, created, title, opts);
    co_await std::move(shown);
}

StickerLibraryBody::Loader DesktopStickerLibraryPopup::catalogueLoader()
{
    return [](QString packId) { return catalogueStickers(std::move(packId)); };
}
