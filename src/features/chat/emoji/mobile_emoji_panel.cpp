/*
 * Shows emoji and stickers in two scrolling bodies over a strip of tabs. The mode decides which
 * body the stack shows and which buttons rebuildStrip makes. Control runs both ways: a tab tap
 * marks the tab and animates the body to its section, while a scroll by hand looks up the section
 * in view and marks its tab; one shared animation tells the two apart, since the sync steps aside
 * while it runs. The grids measure themselves from the viewport's width, paint what is exposed and
 * report picks, which the panel hands to the host's callbacks.
 */
#include "features/chat/emoji/mobile_emoji_panel.h"

#include "core/emoji/emoji_config.h"
#include "core/emoji/emoji_manager.h"
#include "core/media/image_decoder.h"
#include "core/sticker/global_sticker_cache.h"
#include "core/sticker/sticker_config_mock.h"
#include "features/chat/chat_icons.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pixel_font.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace mobile {

namespace {

const QColor kLightGrey(0xF0, 0xF0, 0xF0);
const QColor kLine(0xE5, 0xE5, 0xE5);
const QColor kIconGrey(0x88, 0x88, 0x88);
const QColor kBlue = QColor::fromRgba(Theme::kBlue);

// A button of the bottom bar: an icon (tinted blue when current) or a glyph or a caption,
// on light grey when current.
class StripButton : public QAbstractButton
{
public:
    enum class Kind { Icon, Glyph, Caption };
    StripButton(Kind kind, QSize size, QWidget *parent) : QAbstractButton(parent), m_kind(kind)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setCheckable(true);
        setAutoExclusive(false);
        // An icon or glyph has a set size; a caption fixes only its height, and sizeHint derives
        // the width from the text.
        if (kind != Kind::Caption)
            setFixedSize(size);
        else
            setFixedHeight(size.height());
    }
    std::function<QPixmap(const QColor &)> icon;

    QSize sizeHint() const override
    {
        if (m_kind != Kind::Caption)
            return QAbstractButton::sizeHint();
        // The hint measures with a 12 px font, the caption size also given to paintTab, and adds
        // 16 px of room: a 30 px wide name asks for 46 px.
        return QSize(QFontMetrics(pixelFont(12)).horizontalAdvance(text()) + 16, height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const emojipanel::TabLook look{8, kLightGrey, kBlue, kIconGrey, 22, 12};
        if (m_kind != Kind::Glyph) {
            // The icon callback is passed on for the Icon kind alone, so a caption is drawn from
            // its text.
            emojipanel::paintTab(p, QRectF(rect()), isChecked(), look, m_kind == Kind::Icon ? icon : nullptr, text());
            return;
        }
        // A category's emoji in its own colours, faded unless selected.
        emojipanel::paintTab(p, QRectF(rect()), isChecked(), look, nullptr, QString());
        p.setFont(emojiFont(17));
        p.setPen(Qt::black);
        // Set after paintTab has drawn the background, so the fade reaches the glyph only.
        if (!isChecked())
            p.setOpacity(0.6);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    Kind m_kind;
};

// Wraps a grid in a scroll area that owns it from setWidget on. Both bodies come from here, so
// they scroll and look alike.
QScrollArea *bodyArea(QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    // The content is stretched to the viewport's width, and that resize is what makes EmojiGrid
    // lay out again. Its height may exceed the viewport through its minimum height, which gives
    // the bar its range.
    area->setWidgetResizable(true);
    // Scrolled by wheel and drag, without bars (as on a phone).
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(QStringLiteral("QScrollArea{background:white;}"));
    area->viewport()->setAutoFillBackground(false);
    // The panel never holds the keys: a tap in it leaves them with whoever had them.
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidget(content);
    return area;
}

} // namespace

// ---- MobileEmojiPanel ----

MobileEmojiPanel::MobileEmojiPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MobileEmojiPanel"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 1, 0, 0); // the line on top
    col->setSpacing(0);

    m_emojiGrid = new EmojiGrid;
    m_emojiArea = bodyArea(m_emojiGrid, this);
    m_emojiArea->setObjectName(QStringLiteral("emojiBody"));
    m_stickerGrid = new StickerGrid;
    m_stickerArea = bodyArea(m_stickerGrid, this);
    m_stickerArea->setObjectName(QStringLiteral("stickerBody"));
    m_stack = new QStackedWidget(this);
    // Page 0 is emoji and page 1 stickers; setStickerMode selects by these numbers, so the order
    // of the two calls matters.
    m_stack->addWidget(m_emojiArea);
    m_stack->addWidget(m_stickerArea);
    col->addWidget(m_stack, 1);

    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:#EEEEEE;"));
    col->addWidget(divider);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(BarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 0, 0, 0);
    row->setSpacing(0);
    auto *emojiBtn = new StripButton(StripButton::Kind::Icon, QSize(36, 32), bar);
    emojiBtn->icon = [](const QColor &c) { return lineIcon(LineIcon::Emoji, 22, c); };
    emojiBtn->setAccessibleName(QStringLiteral("表情"));
    auto *stickerBtn = new StripButton(StripButton::Kind::Icon, QSize(36, 32), bar);
    stickerBtn->icon = [](const QColor &c) { return chatIcon(ChatIcon::Collections, 22, c); };
    stickerBtn->setAccessibleName(QStringLiteral("贴纸"));
    m_emojiModeBtn = emojiBtn;
    m_stickerModeBtn = stickerBtn;
    row->addWidget(emojiBtn);
    row->addSpacing(6);
    row->addWidget(stickerBtn);
    row->addSpacing(8);
    auto *vline = new QWidget(bar);
    vline->setFixedSize(1, 20);
    vline->setStyleSheet(QStringLiteral("background:#E0E0E0;"));
    row->addWidget(vline);
    row->addSpacing(8);
    // Created without a parent: m_stripArea takes ownership in setWidget below.
    m_strip = new QWidget;
    m_stripRow = new QHBoxLayout(m_strip);
    m_stripRow->setContentsMargins(0, 0, 8, 0);
    m_stripRow->setSpacing(8);
    m_stripArea = new QScrollArea(bar);
    m_stripArea->setFrameShape(QFrame::NoFrame);
    m_stripArea->setWidgetResizable(true);
    m_stripArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stripArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stripArea->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_stripArea->viewport()->setAutoFillBackground(false);
    m_stripArea->setFocusPolicy(Qt::NoFocus);
    m_stripArea->setWidget(m_strip);
    // Must follow setWidget, which turns background filling on for the widget it is given; set
    // earlier, this would be undone.
    m_strip->setAutoFillBackground(false);
    row->addWidget(m_stripArea, 1);
    col->addWidget(bar);

    // One animation serves both bodies. scrollBodyTo points it at the right bar each time, and the
    // sync methods read its state to know that a tap is scrolling.
    m_scrollAnim = new QVariantAnimation(this);
    m_scrollAnim->setDuration(ScrollMs);
    m_scrollAnim->setEasingCurve(QEasingCurve::OutCubic);

    connect(emojiBtn, &QAbstractButton::clicked, this, [this] { setStickerMode(false); });
    connect(stickerBtn, &QAbstractButton::clicked, this, [this] { setStickerMode(true); });
    connect(m_emojiGrid, &EmojiGrid::emojiPicked, this, &MobileEmojiPanel::pickEmoji);
    // The callback is looked up at the moment of the pick, so the host may set or replace it after
    // construction, and an unset one is skipped.
    connect(m_stickerGrid, &StickerGrid::stickerPicked, this, [this](const StickerItem &s) {
        if (onStickerSelected)
            onStickerSelected(s);
    });
    // This fires for scrolling by hand and for each step of the animation; syncEmojiTab sorts out
    // which one it is.
    connect(m_emojiArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &MobileEmojiPanel::syncEmojiTab);
    connect(m_stickerArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &MobileEmojiPanel::syncStickerTab);
    // Last, because it needs the strip's row and both mode buttons. m_shown is still false here,
    // so refreshActive leaves the sticker tiles inactive until setShown(true).
    rebuildStrip();
    refreshActive();
}

void MobileEmojiPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The line lies in the 1 px top margin of the layout, where no child covers it.
    p.fillRect(QRect(0, 0, width(), 1), kLine);
}

// Repeating the current value does nothing, so the emoji are read again only on a real change from
// hidden to shown. Hiding keeps the mode, the tabs and the scroll positions.
void MobileEmojiPanel::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (shown)
        m_emojiGrid->rebuild(); // the recent section as it is now
    refreshActive();
}

void MobileEmojiPanel::setStickerMode(bool stickers)
{
    if (stickers == m_stickerMode)
        return;
    // On leaving sticker mode the tiles are switched off before the page changes. The other
    // direction waits for refreshActive at the end, which also asks whether the panel is shown.
    if (!stickers) {
        m_stickersActive = false;
        m_stickerGrid->setActive(false);
    }
    // Set before the calls below, since rebuildStrip, refreshActive and the sync methods all read
    // it.
    m_stickerMode = stickers;
    m_stack->setCurrentIndex(stickers ? 1 : 0);
    rebuildStrip();
    refreshActive();
}

// Sticker tiles are active only when both flags hold: sticker mode while hidden, or emoji mode
// while shown, gives false. Whatever changes m_shown or m_stickerMode must call this afterwards.
void MobileEmojiPanel::refreshActive()
{
    const bool active = m_stickerMode && m_shown;
    m_stickersActive = active;
    m_stickerGrid->setActive(active);
}

QList<StickerTile *> MobileEmojiPanel::stickerTiles() const
{
    return m_stickerGrid->tiles();
}

// The recent section shows the pick when the panel next opens: a row added above the
// grid now would move the next emoji from under the finger.
void MobileEmojiPanel::pickEmoji(const QString &emoji)
{
    emojipanel::reportEmoji(onEmojiSelected, emoji);
}

// Empties the strip and fills it for the current mode. The position of a button in m_tabButtons
// equals its tab or pack index, which setEmojiTab and setStickerTab rely on when they check
// buttons by position.
void MobileEmojiPanel::rebuildStrip()
{
    // The buttons go once control is back in the event loop, but the list is cleared at once, so
    // nothing below reaches an old one.
    for (QAbstractButton *b : std::as_const(m_tabButtons))
        b->deleteLater();
    m_tabButtons.clear();
    // Deleting a layout item frees the layout's wrapper or stretch, not the widget inside it,
    // hence the separate loop above.
    while (QLayoutItem *item = m_stripRow->takeAt(0))
        delete item;
    if (!m_stickerMode) {
        const QList<EmojiTab> tabs = EmojiConfig::tabs();
        for (int i = 0; i < tabs.size(); ++i) {
            const QString icon = tabs.at(i).icon;
            // An empty glyph means the section has no emoji to stand for it, and a line icon is
            // drawn instead: the history one for "history", the emoji one for other names.
            const QString glyph = emojipanel::sectionGlyph(icon);
            auto *b = new StripButton(glyph.isEmpty() ? StripButton::Kind::Icon : StripButton::Kind::Glyph, QSize(38, 32),
                                      m_strip);
            if (glyph.isEmpty()) {
                const LineIcon li = icon == QLatin1String("history") ? LineIcon::History : LineIcon::Emoji;
                b->icon = [li](const QColor &c) { return lineIcon(li, 22, c); };
            } else {
                b->setText(glyph);
            }
            b->setAccessibleName(tabs.at(i).title);
            // The index outlives the strip, so coming back from sticker mode marks the tab that
            // was current before.
            b->setChecked(i == m_emojiTab);
            // The index is captured by value. It is also the section index in EmojiGrid, whose
            // rebuild goes through the same EmojiConfig::tabs().
            connect(b, &QAbstractButton::clicked, this, [this, i] { tapEmojiTab(i); });
            m_stripRow->addWidget(b);
            m_tabButtons.append(b);
        }
    } else {
        const QList<StickerPack> packs = StickerConfigMock::packs();
        if (packs.isEmpty()) {
            auto *b = new StripButton(StripButton::Kind::Caption, QSize(0, 32), m_strip);
            b->setText(QStringLiteral("暂无贴纸包"));
            b->setEnabled(false);
            m_stripRow->addWidget(b);
        }
        // The pack list may be shorter than when the tab was chosen: tab 5 with 3 packs becomes 2.
        // The inner max keeps the upper bound at 0 for an empty list, because std::clamp needs low
        // <= high.
        m_stickerTab = std::clamp(m_stickerTab, 0, std::max(0, int(packs.size()) - 1));
        for (int i = 0; i < packs.size(); ++i) {
            auto *b = new StripButton(StripButton::Kind::Caption, QSize(0, 28), m_strip);
            b->setText(packs.at(i).name);
            b->setAccessibleName(packs.at(i).name);
            b->setChecked(i == m_stickerTab);
            connect(b, &QAbstractButton::clicked, this, [this, i] { tapStickerTab(i); });
            m_stripRow->addWidget(b);
            m_tabButtons.append(b);
        }
        m_stripRow->setSpacing(10);
    }
    if (!m_stickerMode)
        m_stripRow->setSpacing(8);
    // Takes up the spare width so the buttons stay on the left. The takeAt loop removes it on the
    // next rebuild.
    m_stripRow->addStretch(1);
    static_cast<StripButton *>(m_emojiModeBtn)->setChecked(!m_stickerMode);
    static_cast<StripButton *>(m_stickerModeBtn)->setChecked(m_stickerMode);
}

void MobileEmojiPanel::setEmojiTab(int index)
{
    if (index == m_emojiTab)
        return;
    m_emojiTab = index;
    // In sticker mode m_tabButtons holds the packs' buttons, so only the index is stored;
    // rebuildStrip applies it when emoji mode returns.
    if (!m_stickerMode)
        for (int i = 0; i < m_tabButtons.size(); ++i)
            m_tabButtons.at(i)->setChecked(i == index);
}

// The sticker counterpart of setEmojiTab, with the guard reversed: the buttons are touched only
// while they stand for packs.
void MobileEmojiPanel::setStickerTab(int index)
{
    if (index == m_stickerTab)
        return;
    m_stickerTab = index;
    if (m_stickerMode)
        for (int i = 0; i < m_tabButtons.size(); ++i)
            m_tabButtons.at(i)->setChecked(i == index);
}

// Glides the area from its present position to y. A second tap during a glide starts from wherever
// the bar has got to, so the body does not jump.
void MobileEmojiPanel::scrollBodyTo(QScrollArea *area, int y)
{
    QScrollBar *bar = area->verticalScrollBar();
    m_scrollAnim->stop();
    // Drops the link to the previous bar; otherwise each tap would add a connection and a sticker
    // scroll could move the emoji body too.
    disconnect(m_scrollAnim, &QVariantAnimation::valueChanged, nullptr, nullptr);
    connect(m_scrollAnim, &QVariantAnimation::valueChanged, bar, [bar](const QVariant &v) { bar->setValue(v.toInt()); });
    m_scrollAnim->setStartValue(bar->value());
    // A target past the end is cut to the last reachable position: y 900 with a maximum of 640
    // ends at 640. Uncut, the bar would stop early while the animation ran on and kept the tab
    // sync switched off.
    m_scrollAnim->setEndValue(std::clamp(y, 0, bar->maximum()));
    m_scrollAnim->start();
}

void MobileEmojiPanel::tapEmojiTab(int index)
{
    // Without sections there is no span to scroll to, and n - 1 below would be -1.
    const int n = m_emojiGrid->sectionCount();
    if (n == 0)
        return;
    setEmojiTab(index);
    // The tab is marked before the scroll starts. The first value of a span is the section's top,
    // which is also the scroll value that brings it to the top of the viewport.
    scrollBodyTo(m_emojiArea, m_emojiGrid->sectionSpan(std::min(index, n - 1)).first);
}

void MobileEmojiPanel::tapStickerTab(int index)
{
    const int n = m_stickerGrid->packCount();
    if (n == 0)
        return;
    // An index out of range lands on the nearest pack: with 4 packs, 9 selects 3 and -1 selects 0.
    setStickerTab(std::clamp(index, 0, n - 1));
    scrollBodyTo(m_stickerArea, m_stickerGrid->packSpan(std::min(index, n - 1)).first);
}

// While a tab tap scrolls, the tapped tab stays (the end of a short list may not bring its
// section to the top).
void MobileEmojiPanel::syncEmojiTab()
{
    // The mode check keeps a change in the body that is not showing from moving the tab.
    if (m_stickerMode || m_scrollAnim->state() == QAbstractAnimation::Running)
        return;
    // Spans are read afresh each time, as a rebuild or a new width moves them. They share the
    // scroll bar's coordinates because the grid is the area's whole content.
    QList<QPair<int, int>> spans;
    for (int i = 0; i < m_emojiGrid->sectionCount(); ++i)
        spans.append(m_emojiGrid->sectionSpan(i));
    const int at = emojipanel::bandIndex(spans, m_emojiArea->verticalScrollBar()->value(), m_emojiArea->viewport()->height());
    // A negative result names no section, and the current tab stays.
    if (at >= 0)
        setEmojiTab(at);
}

// The same rule as syncEmojiTab, applied to packs and running only in sticker mode.
void MobileEmojiPanel::syncStickerTab()
{
    if (!m_stickerMode || m_scrollAnim->state() == QAbstractAnimation::Running)
        return;
    QList<QPair<int, int>> spans;
    for (int i = 0; i < m_stickerGrid->packCount(); ++i)
        spans.append(m_stickerGrid->packSpan(i));
    const int at = emojipanel::bandIndex(spans, m_stickerArea->verticalScrollBar()->value(), m_stickerArea->viewport()->height());
    if (at >= 0)
        setStickerTab(at);
}

// ---- EmojiGrid ----

EmojiGrid::EmojiGrid(QWidget *parent)
    : QWidget(parent), m_grid(SectionGridMetrics{Pad, 0, 0, false, Columns, CellHeight, Gap, Gap, SectionGap, 60})
{
    setObjectName(QStringLiteral("EmojiGrid"));
    setCursor(Qt::PointingHandCursor);
    rebuild();
}

// Keeps one entry per tab, empty ones included, so section indices match tab indices. The items
// must be in place before layoutFor, which counts them.
void EmojiGrid::rebuild()
{
    m_sections.clear();
    const EmojiManager manager;
    const int n = int(EmojiConfig::tabs().size());
    for (int i = 0; i < n; ++i)
        m_sections.append(manager.getItems(i));
    layoutFor(width());
    // Needed even when the height is unchanged: a recent list can change its emoji without gaining
    // a row, and layoutFor then requests nothing.
    update();
    // The faces further down are drawn on a worker before a scroll reaches them.
    QStringList all;
    for (const QStringList &items : std::as_const(m_sections))
        all += items;
    // Prepared at FacePx, the size paintEvent draws with.
    emojipanel::prepareFaces(all, FacePx, devicePixelRatioF());
}

// Places the sections for a width and publishes the total height as the minimum, which the scroll
// area respects when it resizes the grid.
void EmojiGrid::layoutFor(int width)
{
    QList<int> counts;
    for (const QStringList &items : std::as_const(m_sections))
        counts.append(int(items.size()));
    const int h = m_grid.layout(counts, width);
    // Changing the minimum height can cause another resize and so another call; the comparison
    // ends that loop once the height settles.
    if (h != m_height) {
        m_height = h;
        setMinimumHeight(h);
        updateGeometry();
    }
}

// 390 is only a preferred width, as the scroll area stretches the grid to its viewport.
QSize EmojiGrid::sizeHint() const
{
    return QSize(390, m_height);
}

QPair<int, int> EmojiGrid::sectionSpan(int index) const
{
    return m_grid.span(index);
}

QStringList EmojiGrid::items(int section) const
{
    // value() yields an empty list for a section out of range, where at() would require a valid
    // index.
    return m_sections.value(section);
}

QRect EmojiGrid::cellRect(int section, int item) const
{
    // Rounded to whole pixels for painting; mouseReleaseEvent asks m_grid directly instead.
    return m_grid.cellRect(section, item).toRect();
}

void EmojiGrid::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    layoutFor(width());
}

void EmojiGrid::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    p.fillRect(e->rect(), Qt::white);
    bool any = false;
    for (int si = 0; si < m_sections.size(); ++si) {
        const QStringList &items = m_sections.at(si);
        const auto [top, bottom] = m_grid.span(si);
        // Noted before the skip below. Otherwise repainting a band that no filled section touches
        // would write the "empty" text over a grid that has emoji.
        any = any || !items.isEmpty();
        if (bottom < e->rect().top() || top > e->rect().bottom())
            continue;
        for (int i = 0; i < items.size(); ++i) {
            const QRect r = cellRect(si, i);
            // The section test drops whole sections; this one drops the rows of a long section
            // that lie outside the exposed area.
            if (r.intersects(e->rect()))
                emojipanel::drawFace(p, r, items.at(i), FacePx);
        }
    }
    if (!any) {
        p.setFont(pixelFont(14));
        p.setPen(kIconGrey);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("暂无表情"));
    }
}

void EmojiGrid::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // The point of release decides, and a negative section means it hit no cell. The indices fit
    // m_sections because the grid was laid out from its counts, so each change of m_sections needs
    // a layoutFor.
    const auto [section, item] = m_grid.cellAt(e->position());
    if (section >= 0)
        emit emojiPicked(m_sections.at(section).at(item));
}

// ---- StickerTile ----

void StickerTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the 0.8 px pen, so the outline is not cut off at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
    // Returns before requestPicture, so an inactive tile asks for no picture.
    if (!isActive()) {
        p.setPen(Qt::NoPen);
        p.setBrush(kLightGrey);
        p.drawRoundedRect(frame, 12, 12);
        return;
    }
    p.setPen(QPen(QColor(0xE6, 0xE6, 0xE6), 0.8));
    p.setBrush(Qt::white);
    p.drawRoundedRect(frame, 12, 12);
    const QRect inner = rect().adjusted(6, 6, -6, -6);
    const QImage img = requestPicture(inner.size());
    QPainterPath clip;
    clip.addRoundedRect(QRectF(inner), 10, 10);
    // Holds for everything below: the picture and the placeholder both get the rounded corners.
    p.setClipPath(clip);
    if (!img.isNull())
        drawFitted(p, img, inner);
    // Painted over the picture, so a falling opacity uncovers it gradually; at 0.01 or less the
    // placeholder counts as gone.
    if (const qreal placeholder = placeholderOpacity(); placeholder > 0.01) {
        p.setOpacity(placeholder);
        p.fillRect(inner, kLightGrey);
        // setOpacity replaces the earlier value, so the product is spelled out: at a placeholder
        // of 0.5 the icon is drawn at 0.175.
        p.setOpacity(placeholder * 0.35);
        p.drawPixmap(QRect(inner.center().x() - 10, inner.center().y() - 10, 20, 20),
                     lineIcon(LineIcon::Emoji, 20, kIconGrey));
    }
}

// ---- StickerGrid ----

StickerGrid::StickerGrid(QWidget *parent)
    : StickerPackList(SectionGridMetrics{Pad, 0, HeaderHeight, true, Columns, CellHeight, Gap, Gap, SectionGap, 60},
                      [](const StickerItem &s, QWidget *owner) { return new StickerTile(s, owner); }, 390, parent)
{
    setObjectName(QStringLiteral("StickerGrid"));
}

// Paints the background and the pack headers; the stickers are widgets of their own and draw
// themselves on top.
void StickerGrid::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    p.fillRect(e->rect(), Qt::white);
    if (packs().isEmpty()) {
        p.setFont(pixelFont(14));
        p.setPen(kIconGrey);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("暂无贴纸包"));
        return;
    }
    p.setFont(pixelFont(12));
    p.setPen(kIconGrey);
    for (int i = 0; i < packs().size(); ++i) {
        const int top = packSpan(i).first;
        // 7 px centres the 16 px icon in the 30 px header, and the name starts 6 px after it, at x
        // = 32.
        p.drawPixmap(Pad, top + 7, chatIcon(ChatIcon::Collections, 16, kIconGrey));
        p.drawText(QRect(Pad + 16 + 6, top, width(), HeaderHeight), Qt::AlignLeft | Qt::AlignVCenter, packs().at(i).name);
    }
}

} // namespace mobile
