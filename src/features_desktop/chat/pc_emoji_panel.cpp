/*
 * Shows emoji and sticker packs as two scrolling lists in a stack, with mode buttons above and a
 * tab bar below. The tab bar is rebuilt for the shown mode, and tabs and scrolling drive each
 * other: a tab click marks the tab and animates the list to its section, while scrolling by hand
 * lets syncTab() pick the tab from the sections' spans. During a click's animation syncTab() holds
 * still. The emoji list paints its cells itself and finds the clicked one by position; the sticker
 * list paints only headers and leaves the pictures to child tiles. Picks leave the panel through
 * its two callbacks.
 */
#include "features_desktop/chat/pc_emoji_panel.h"

#include "core/emoji/emoji_config.h"
#include "core/emoji/emoji_manager.h"
#include "core/sticker/sticker_config_mock.h"
#include "features/chat/chat_icons.h"
#include "features_desktop/chat/sticker_hover.h"
#include "widgets/emoji_panel_kit.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/pixel_font.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace {

const QColor kSelectedGround(0xEF, 0xEF, 0xEF);
const QColor kBlue = QColor::fromRgba(Theme::kBlue);
const QColor kDarkGrey(0x61, 0x61, 0x61);
const QColor kGrey(0x9E, 0x9E, 0x9E);
const QColor kTileGround(0xF3, 0xF3, 0xF3);
const emojipanel::TabLook kModeLook{8, kSelectedGround, kBlue, kDarkGrey, 0, 13};
const emojipanel::TabLook kTabLook{6, kSelectedGround, kBlue, kDarkGrey, 20, 12};

// "表情" / "贴纸": the label in a box 6 px inside the button, corners 8.
class ModeButton : public QAbstractButton
{
public:
    ModeButton(const QString &label, QWidget *parent) : QAbstractButton(parent)
    {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // Without focus a click on the button leaves the keyboard with the widget that had it.
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override { return {100, PcEmojiPanel::ModeRowHeight}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        emojipanel::paintTab(p, QRectF(rect()).adjusted(6, 6, -6, -6), isChecked(), kModeLook, nullptr, text());
    }
};

// A tab of the bottom bar: a 32 x 32 category icon or a pack name 10 px inside a 32 px
// high box; corners 6, #EFEFEF and blue when selected.
class TabButton : public QAbstractButton
{
public:
    // `iconTab`: a category tab showing `icon`; else a pack tab showing `caption`.
    TabButton(bool iconTab, QString icon, const QString &caption, QWidget *parent)
        : QAbstractButton(parent), m_iconTab(iconTab), m_icon(std::move(icon))
    {
        setText(caption);
        // A category tab gets its title too, so it has an accessible name although it stands for
        // an icon.
        setAccessibleName(caption);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        // A pack name 48 px wide gives a tab of 48 + 20 = 68 px. The width is measured in the 12
        // px font that kTabLook also names, so the two sizes should change together.
        if (m_iconTab)
            setFixedSize(32, 32);
        else
            setFixedSize(QFontMetrics(pixelFont(12)).horizontalAdvance(caption) + 20, 32);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Stays empty for a pack tab. For a category it is a function rather than a pixmap because
        // the ink depends on whether the tab is selected.
        std::function<QPixmap(const QColor &)> icon;
        if (m_iconTab)
            icon = [name = m_icon](const QColor &ink) { return emojipanel::sectionIcon(name, 20, ink); };
        emojipanel::paintTab(p, QRectF(rect()), isChecked(), kTabLook, icon, text());
    }

private:
    bool m_iconTab;
    QString m_icon;
};

QScrollArea *listArea(QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, and the minimum height it sets itself decides how
    // far it scrolls.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(QStringLiteral("QScrollArea{background:white;}"));
    styleThinScrollBar(area);
    area->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of the content, which is why the panel can create its lists
    // without a parent.
    area->setWidget(content);
    return area;
}

QWidget *divider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:#E0E0E0;"));
    return line;
}

// A section header: 16 px icon, 6 px gap, the title in 12 px dark grey.
void paintHeader(QPainter &p, int x, int y, int width, const QPixmap &icon, const QString &title)
{
    p.drawPixmap(QRect(x, y, 16, 16), icon);
    p.setFont(pixelFont(12));
    p.setPen(kDarkGrey);
    // The title starts 16 + 6 = 22 px after the icon's left edge, so the same 22 px come off its
    // width.
    p.drawText(QRect(x + 16 + 6, y, width - 22, 16), Qt::AlignLeft | Qt::AlignVCenter, title);
}

void paintEmptyText(QPainter &p, const QRect &r, const QString &text)
{
    p.setFont(pixelFont(14));
    p.setPen(kGrey);
    p.drawText(r, Qt::AlignCenter, text);
}

} // namespace

// ---- PcEmojiPanel ----

PcEmojiPanel::PcEmojiPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PcEmojiPanel"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *modeRow = new QWidget(this);
    modeRow->setFixedHeight(ModeRowHeight);
    auto *modes = new QHBoxLayout(modeRow);
    modes->setContentsMargins(0, 0, 0, 0);
    modes->setSpacing(0);
    m_emojiModeBtn = new ModeButton(QStringLiteral("表情"), modeRow);
    m_stickerModeBtn = new ModeButton(QStringLiteral("贴纸"), modeRow);
    // Equal stretch lets the two buttons share the row: at 378 px each gets 189, whatever their
    // size hints say.
    modes->addWidget(m_emojiModeBtn, 1);
    modes->addWidget(m_stickerModeBtn, 1);
    col->addWidget(modeRow);
    col->addWidget(divider(this));

    m_emojiList = new PcEmojiList;
    m_emojiArea = listArea(m_emojiList, this);
    m_emojiArea->setObjectName(QStringLiteral("emojiBody"));
    m_stickerList = new PcStickerList;
    m_stickerArea = listArea(m_stickerList, this);
    m_stickerArea->setObjectName(QStringLiteral("stickerBody"));
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_emojiArea);
    m_stack->addWidget(m_stickerArea);
    // The only stretching row, so the lists take the height that the fixed mode row, dividers and
    // tab bar leave.
    col->addWidget(m_stack, 1);
    col->addWidget(divider(this));

    m_tabBar = new QWidget(this);
    m_tabBar->setFixedHeight(TabBarHeight);
    m_tabRow = new QHBoxLayout(m_tabBar);
    m_tabRow->setContentsMargins(0, 0, 0, 0);
    m_tabRow->setSpacing(0);
    col->addWidget(m_tabBar);

    connect(m_emojiModeBtn, &QAbstractButton::clicked, this, [this] { setStickerMode(false); });
    connect(m_stickerModeBtn, &QAbstractButton::clicked, this, [this] { setStickerMode(true); });
    connect(m_emojiList, &PcEmojiList::emojiPicked, this, [this](const QString &e) { emojipanel::reportEmoji(onEmojiSelected, e); });
    connect(m_stickerList, &PcStickerList::stickerPicked, this, [this](const StickerItem &s) {
        if (onStickerSelected)
            onStickerSelected(s);
    });
    // Only the shown list moves its tab.
    connect(m_emojiArea->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!m_stickerMode)
            syncTab();
    });
    connect(m_stickerArea->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_stickerMode)
            syncTab();
    });
    // The starting state is set directly, since setStickerMode() returns early when the mode does
    // not change.
    m_emojiModeBtn->setChecked(true);
    m_stickerList->setActive(false);
    rebuildTabBar();
}

void PcEmojiPanel::paintEvent(QPaintEvent *)
{
    // Transparent: the card behind draws the frame and its rounded corners.
}

QScrollArea *PcEmojiPanel::currentArea() const
{
    return m_stickerMode ? m_stickerArea : m_emojiArea;
}

void PcEmojiPanel::setStickerMode(bool stickers)
{
    if (stickers == m_stickerMode)
        return;
    // A running scroll belongs to the list being left, and while it ran syncTab() would ignore the
    // list now shown.
    if (m_scrollAnim)
        m_scrollAnim->stop();
    // Set before the tab bar is rebuilt, because rebuildTabBar() reads it to choose between
    // categories and packs.
    m_stickerMode = stickers;
    // Inactive sticker tiles paint a plain box and request no picture, so nothing is loaded for
    // them in emoji mode.
    m_stickerList->setActive(stickers);
    m_emojiModeBtn->setChecked(!stickers);
    m_stickerModeBtn->setChecked(stickers);
    m_stack->setCurrentIndex(stickers ? 1 : 0);
    rebuildTabBar();
}

void PcEmojiPanel::rebuildEmoji()
{
    // Rebuilding lays the list out afresh, so the scroll position is remembered and put back; the
    // scroll bar limits it to its range.
    const int y = m_emojiArea->verticalScrollBar()->value();
    m_emojiList->rebuild();
    m_emojiArea->verticalScrollBar()->setValue(y);
    // In sticker mode the bar shows packs and is left alone; switching back to emoji rebuilds it
    // from the new sections.
    if (!m_stickerMode)
        rebuildTabBar();
}

void PcEmojiPanel::rebuildTabBar()
{
    // Cleared first, so the list holds no pointers to the tabs deleted below.
    m_tabs.clear();
    // takeAt() hands over the layout item but not its widget, so both are deleted. For a stretch
    // widget() is null, and deleting null does nothing.
    while (QLayoutItem *item = m_tabRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Spread evenly: equal room before, between and after the tabs.
    m_tabRow->addStretch(1);
    if (!m_stickerMode) {
        for (int i = 0; i < m_emojiList->sectionCount(); ++i) {
            auto *tab = new TabButton(true, m_emojiList->icon(i), m_emojiList->title(i), m_tabBar);
            tab->setChecked(i == m_emojiTab);
            // The index is captured by value; it matches the sections as they were when this bar
            // was built, which is why rebuilding the sections rebuilds the tabs.
            connect(tab, &QAbstractButton::clicked, this, [this, i] { tapEmojiTab(i); });
            m_tabRow->addWidget(tab);
            // Five tabs of 32 px in a 378 px bar leave 218 px for six stretches, about 36 px each.
            m_tabRow->addStretch(1);
            m_tabs.append(tab);
        }
        return;
    }
    const int packs = m_stickerList->packCount();
    if (packs == 0) {
        auto *text = new QLabel(QStringLiteral("暂无贴纸包"), m_tabBar);
        text->setFont(pixelFont(12));
        text->setStyleSheet(QStringLiteral("color:#9E9E9E;"));
        // The label sits in the same row as tabs would, so the next rebuild removes it the same
        // way.
        m_tabRow->addWidget(text);
        m_tabRow->addStretch(1);
        return;
    }
    // If packs have gone, the remembered tab may lie past the end: 5 with three packs becomes 2.
    // std::clamp needs its upper bound not below the lower, which the return for zero packs
    // ensures.
    m_stickerTab = std::clamp(m_stickerTab, 0, packs - 1);
    for (int i = 0; i < packs; ++i) {
        auto *tab = new TabButton(false, QString(), m_stickerList->packName(i), m_tabBar);
        tab->setChecked(i == m_stickerTab);
        connect(tab, &QAbstractButton::clicked, this, [this, i] { tapStickerTab(i); });
        m_tabRow->addWidget(tab);
        m_tabRow->addStretch(1);
        m_tabs.append(tab);
    }
}

void PcEmojiPanel::setTab(int index)
{
    // Each mode remembers its own tab, so switching modes and back finds the earlier choice;
    // m_tabs holds only the buttons of the shown mode.
    int &tab = m_stickerMode ? m_stickerTab : m_emojiTab;
    if (index == tab)
        return;
    tab = index;
    for (int i = 0; i < m_tabs.size(); ++i)
        m_tabs.at(i)->setChecked(i == index);
}

void PcEmojiPanel::syncTab()
{
    // Not while a tab click scrolls the list.
    if (m_scrollAnim && m_scrollAnim->state() == QAbstractAnimation::Running)
        return;
    const QScrollArea *area = currentArea();
    const QList<QPair<int, int>> spans = m_stickerMode ? m_stickerList->spans() : m_emojiList->spans();
    // A negative result means that no section was chosen, and the current tab then stays.
    const int at = emojipanel::bandIndex(spans, area->verticalScrollBar()->value(), area->viewport()->height());
    if (at >= 0)
        setTab(at);
}

void PcEmojiPanel::scrollToSection(QScrollArea *area, int top)
{
    QScrollBar *bar = area->verticalScrollBar();
    // An animation stopped midway does not emit finished, so the old scroll cannot move the tab
    // after a new one has begun.
    if (m_scrollAnim)
        m_scrollAnim->stop(); // and gone
    auto *anim = new QVariantAnimation(this);
    anim->setDuration(ScrollMs);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setStartValue(bar->value());
    // With a section top at 1200 and a maximum of 900 the scroll ends at 900. The handler for the
    // end compares with the unclamped top and so notices that the section was not reached.
    anim->setEndValue(std::clamp(top, 0, bar->maximum()));
    connect(anim, &QVariantAnimation::valueChanged, bar, [bar](const QVariant &v) { bar->setValue(v.toInt()); });
    // A scroll that could not bring its section to the top (the end of the list) lets the
    // band rule choose, which may be an earlier section; one that got there keeps the tab
    // (an empty section has no height the band could see).
    connect(anim, &QVariantAnimation::finished, this, [this, bar, top] {
        // The animation is no longer in the running state when finished is emitted, so syncTab()
        // gets past its own guard here.
        if (bar->value() != top)
            syncTab();
    });
    m_scrollAnim = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void PcEmojiPanel::tapEmojiTab(int index)
{
    if (m_stickerMode || index < 0 || index >= m_emojiList->sectionCount())
        return;
    // Marked before the scroll starts: the tab answers at once, and the sections passed on the way
    // do not light up in turn.
    setTab(index);
    scrollToSection(m_emojiArea, m_emojiList->sectionSpan(index).first);
}

void PcEmojiPanel::tapStickerTab(int index)
{
    if (!m_stickerMode || index < 0 || index >= m_stickerList->packCount())
        return;
    setTab(index);
    scrollToSection(m_stickerArea, m_stickerList->packSpan(index).first);
}

// ---- PcEmojiList ----

PcEmojiList::PcEmojiList(QWidget *parent)
    : QWidget(parent), m_grid(SectionGridMetrics{Pad, Pad, HeaderGap + HeaderHeight + HeaderGap, false, Columns, CellHeight,
                                                 Gap, Gap, SectionGap, 0})
{
    setObjectName(QStringLiteral("PcEmojiList"));
    setCursor(Qt::PointingHandCursor);
    rebuild();
}

void PcEmojiList::rebuild()
{
    m_sections.clear();
    const EmojiManager manager;
    const QList<EmojiTab> tabs = EmojiConfig::tabs();
    // One index ties the tab's icon and title to its items, so getItems() must count in the order
    // of EmojiConfig::tabs().
    for (int i = 0; i < tabs.size(); ++i)
        m_sections.append({tabs.at(i).icon, tabs.at(i).title, manager.getItems(i)});
    // Needed even at an unchanged width, since the number of items may have changed the height.
    layoutFor(width());
    update();
}

QString PcEmojiList::title(int section) const
{
    if (section < 0 || section >= m_sections.size())
        return {};
    const QString &t = m_sections.at(section).title;
    // An untitled section is numbered from one: index 2 reads "分类 3".
    return t.isEmpty() ? QStringLiteral("分类 %1").arg(section + 1) : t;
}

QString PcEmojiList::icon(int section) const
{
    return section >= 0 && section < m_sections.size() ? m_sections.at(section).icon : QString();
}

QStringList PcEmojiList::items(int section) const
{
    return section >= 0 && section < m_sections.size() ? m_sections.at(section).items : QStringList();
}

void PcEmojiList::layoutFor(int width)
{
    // Nine cells and their eight gaps fill the row exactly, whatever the width.
    QList<int> counts;
    for (const Section &sec : std::as_const(m_sections))
        counts.append(int(sec.items.size()));
    const int h = m_grid.layout(counts, width);
    // Setting the minimum height can bring another resize and so another call of this method. At
    // the same width the height comes out equal and the chain ends here.
    if (h != m_height) {
        m_height = h;
        setMinimumHeight(h);
        updateGeometry();
    }
}

QSize PcEmojiList::sizeHint() const
{
    return QSize(378, m_height);
}

void PcEmojiList::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    layoutFor(width());
}

void PcEmojiList::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    p.fillRect(e->rect(), Qt::white);
    if (m_sections.isEmpty()) {
        // Centred in the parent, which is the viewport inside the scroll area, so the text sits in
        // the middle of what is visible rather than of this widget.
        paintEmptyText(p, parentWidget() ? parentWidget()->rect() : rect(), QStringLiteral("暂无表情"));
        return;
    }
    for (int si = 0; si < m_sections.size(); ++si) {
        const Section &s = m_sections.at(si);
        const auto [top, bottom] = m_grid.span(si);
        // A section outside the area to repaint is skipped whole; an empty one gets no header
        // either.
        if (s.items.isEmpty() || bottom < e->rect().top() || top > e->rect().bottom())
            continue;
        paintHeader(p, Pad, top + HeaderGap, width() - 2 * Pad, emojipanel::sectionIcon(s.icon, 16, kDarkGrey), title(si));
        // Set again for each section because paintHeader() leaves its own font and pen on the
        // painter.
        p.setFont(emojiFont(22));
        p.setPen(Qt::black);
        for (int i = 0; i < s.items.size(); ++i) {
            const QRectF r = cellRect(si, i);
            if (r.intersects(e->rect()))
                p.drawText(r, Qt::AlignCenter, s.items.at(i));
        }
    }
}

void PcEmojiList::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // A release that hits no cell gives a negative section and picks nothing; otherwise both
    // indexes point into the lists as last laid out.
    const auto [section, item] = m_grid.cellAt(e->position());
    if (section >= 0)
        emit emojiPicked(m_sections.at(section).items.at(item));
}

// ---- PcStickerTile ----

PcStickerTile::PcStickerTile(const StickerItem &sticker, QWidget *parent)
    : StickerPreviewTile(sticker, parent), m_hover(new HoverFade(this))
{
}

qreal PcStickerTile::hover() const
{
    return m_hover->value();
}

void PcStickerTile::enterEvent(QEnterEvent *)
{
    m_hover->setHovered(true);
}

void PcStickerTile::leaveEvent(QEvent *)
{
    m_hover->setHovered(false);
}

void PcStickerTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintStickerHoverBox(p, QRectF(rect()), 8, kTileGround, m_hover->value());
    if (!isActive())
        return; // emoji mode: the plain box, nothing loaded
    // The picture lies 2 px inside the box, and its corner radius of 6 is the box's 8 less those
    // 2, so the curves run parallel.
    const QRect inner = rect().adjusted(2, 2, -2, -2);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(inner), 6, 6);
    p.setClipPath(clip);
    // Asked for while painting, with the size to be drawn, so a tile that is not painted does not
    // request its picture here.
    const QImage img = requestPicture(inner.size());
    if (!img.isNull())
        drawFitted(p, img, inner);
    // Drawn over the picture, so as its opacity falls the picture shows through; at 0.01 or less
    // it is not worth drawing.
    if (const qreal placeholder = placeholderOpacity(); placeholder > 0.01) {
        p.setOpacity(placeholder);
        p.fillRect(inner, kTileGround);
        // QRect::center() rounds down, hence the + 1. In a 60 px box starting at 0 the centre is
        // 29, so the icon begins at 17 and covers 17 to 42, leaving 17 px on both sides.
        p.drawPixmap(QRect(inner.center().x() - 13 + 1, inner.center().y() - 13 + 1, 26, 26),
                     lineIcon(LineIcon::Emoji, 26, kGrey));
    }
}

// ---- PcStickerList ----

PcStickerList::PcStickerList(QWidget *parent)
    : StickerPackList(SectionGridMetrics{Pad, Pad, HeaderGap + HeaderHeight + HeaderGap, true, Columns, RowHeight,
                                         ColumnGap, RowGap, SectionGap, 0},
                      [](const StickerItem &s, QWidget *owner) { return new PcStickerTile(s, owner); }, 378, parent)
{
    setObjectName(QStringLiteral("PcStickerList"));
}

void PcStickerList::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    p.fillRect(e->rect(), Qt::white);
    if (packs().isEmpty()) {
        paintEmptyText(p, parentWidget() ? parentWidget()->rect() : rect(), QStringLiteral("暂无贴纸包"));
        return;
    }
    // The same icon serves the header of each pack, so it is fetched once before the loop.
    const QPixmap icon = chatIcon(ChatIcon::Collections, 16, kDarkGrey);
    for (int i = 0; i < packs().size(); ++i) {
        // Only the header is drawn here, and only for packs that touch the repainted area; the
        // tiles are child widgets and paint themselves.
        const auto [top, bottom] = packSpan(i);
        if (bottom >= e->rect().top() && top <= e->rect().bottom())
            paintHeader(p, Pad, top + HeaderGap, width() - 2 * Pad, icon, packs().at(i).name);
    }
}
