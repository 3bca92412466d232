#pragma once
// What the emoji and sticker panels of both interfaces share: the font emoji are drawn in,
// the rule that picks the tab of a scrolled list, the size sticker tiles decode at, the
// order in which an emoji pick is reported and remembered, the category icons and how a
// tab of the bars is painted.
#include <QColor>
#include <QFont>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QSize>
#include <QStringList>
#include <functional>

class QPainter;
class QRect;
class QRectF;

// The font emoji are drawn in: the colour emoji font first.
QFont emojiFont(int px);

namespace emojipanel {

// The tab that scrolling selects: the first item on screen whose bottom lies more than
// 15 % of the list's height below its top and whose top less than 35 % below it (edges in
// px from the list's top); -1 for none.
int firstInBand(const QList<QPair<qreal, qreal>> &edges, qreal listHeight);
// The same for sections laid out one under another (top and bottom in the content, equal
// for an empty section, which never counts) with the list scrolled to `scrollY`.
int bandIndex(const QList<QPair<int, int>> &spans, int scrollY, int viewHeight);
// `emoji` drawn centred in `r` in emojiFont(px), as drawText(r, Qt::AlignCenter, emoji) in
// black draws it, from faces drawn once and kept: shaping a colour emoji and scaling its
// bitmap costs most of a millisecond, too much for every cell of a scrolled panel.
void drawFace(QPainter &p, const QRect &r, const QString &emoji, int px);
// Draws on a worker the faces of `emoji` not kept yet, for a `dpr` screen, so that a panel
// scrolls over faces already drawn (one preparation at a time).
void prepareFaces(const QStringList &emoji, int px, qreal dpr);
// What a sticker tile of `tile` logical px decodes at on a `dpr` screen (64 … 1024 a side).
QSize tileDecodeSize(QSize tile, qreal dpr);
// An emoji pick: the panel's callback first, then the recent list.
void reportEmoji(const std::function<void(const QString &)> &onEmoji, const QString &emoji);
// The emoji that stands for a category ("hand" → 👋, …); empty for "history", "smiley" and
// unknown names, which have line icons.
QString sectionGlyph(const QString &icon);
// The icon of an emoji category ("history", "smiley", "hand", …) in one colour; an
// unknown or empty name gives the smiling face.
QPixmap sectionIcon(const QString &icon, int px, const QColor &ink);

// How the tabs of a bar look; the interfaces differ only in these values.
struct TabLook
{
    qreal radius = 6;
    QColor ground;  // behind the selected tab
    QColor ink;     // the selected tab's icon or caption
    QColor idleInk; // the other tabs'
    int iconPx = 20;
    int captionPx = 12;
};
// One tab over `r`: the rounded ground when selected, then `icon` (given the ink, drawn
// centred at iconPx a side) when there is one, else `caption` centred.
void paintTab(QPainter &p, const QRectF &r, bool selected, const TabLook &look,
              const std::function<QPixmap(const QColor &)> &icon, const QString &caption);

} // namespace emojipanel
