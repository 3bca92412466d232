#include "widgets/emoji_panel_kit.h"

#include "core/emoji/emoji_config.h"
#include "widgets/app_fonts.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pixel_font.h"

#include <QHash>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>

QFont emojiFont(int px)
{
    QFont f = pixelFont(px);
    f.setFamilies({QLatin1String(appfonts::kEmojiFamily), appfonts::families().constFirst()});
    return f;
}

namespace emojipanel {

int firstInBand(const QList<QPair<qreal, qreal>> &edges, qreal listHeight)
{
    if (listHeight <= 0)
        return -1;
    for (int i = 0; i < edges.size(); ++i) {
        const qreal top = edges.at(i).first / listHeight;
        const qreal bottom = edges.at(i).second / listHeight;
        if (bottom > 0.15 && top < 0.35)
            return i;
    }
    return -1;
}

int bandIndex(const QList<QPair<int, int>> &spans, int scrollY, int viewHeight)
{
    // Only the items on screen are known, as positions relative to the list's top.
    QList<QPair<qreal, qreal>> edges;
    QList<int> index;
    for (int i = 0; i < spans.size(); ++i) {
        const auto [top, bottom] = spans.at(i);
        if (bottom <= top || bottom <= scrollY || top >= scrollY + viewHeight)
            continue; // empty or off screen
        edges.append({qreal(top - scrollY), qreal(bottom - scrollY)});
        index.append(i);
    }
    const int at = firstInBand(edges, viewHeight);
    return at < 0 ? -1 : index.at(at);
}

QSize tileDecodeSize(QSize tile, qreal dpr)
{
    const auto side = [dpr](int px) { return std::clamp(int(std::lround(px * dpr)), 64, 1024); };
    return QSize(side(tile.width()), side(tile.height()));
}

void reportEmoji(const std::function<void(const QString &)> &onEmoji, const QString &emoji)
{
    if (onEmoji)
        onEmoji(emoji);
    EmojiConfig::addRecent(emoji);
}

QString sectionGlyph(const QString &icon)
{
    static const QHash<QString, QString> glyphs{
        {QStringLiteral("hand"), QStringLiteral("👋")},  {QStringLiteral("heart"), QStringLiteral("❤️")},
        {QStringLiteral("paw"), QStringLiteral("🐾")},   {QStringLiteral("cutlery"), QStringLiteral("🍴")},
        {QStringLiteral("party"), QStringLiteral("🎉")}, {QStringLiteral("football"), QStringLiteral("⚽")},
        {QStringLiteral("car"), QStringLiteral("🚗")},   {QStringLiteral("star"), QStringLiteral("⭐")},
    };
    return glyphs.value(icon);
}

QPixmap sectionIcon(const QString &icon, int px, const QColor &ink)
{
    if (icon == QLatin1String("history"))
        return lineIcon(LineIcon::History, px, ink);
    if (icon == QLatin1String("football")) // its emoji's outline would be a plain disc
        return paintLineIcon(px, ink, [](QPainter &p) {
            p.drawEllipse(QPointF(12, 12), 9, 9);
            QPolygonF pentagon;
            for (int i = 0; i < 5; ++i) {
                const qreal a = qDegreesToRadians(-90.0 + 72.0 * i);
                const QPointF inner(12 + 3.4 * std::cos(a), 12 + 3.4 * std::sin(a));
                pentagon << inner;
                p.drawLine(inner, QPointF(12 + 9 * std::cos(a), 12 + 9 * std::sin(a)));
            }
            p.drawPolygon(pentagon);
        });
    // The other categories: their emoji's outline filled with the ink.
    const QString glyph = sectionGlyph(icon);
    if (glyph.isEmpty())
        return lineIcon(LineIcon::Emoji, px, ink);
    const qreal dpr = 2.0; // sharp on high-density screens, scaled down on others
    QPixmap pm(QSize(px, px) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(emojiFont(int(px * 0.9)));
    p.drawText(QRectF(0, 0, px, px), Qt::AlignCenter, glyph);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(0, 0, px, px), ink);
    return pm;
}

void paintTab(QPainter &p, const QRectF &r, bool selected, const TabLook &look,
              const std::function<QPixmap(const QColor &)> &icon, const QString &caption)
{
    p.setRenderHint(QPainter::Antialiasing);
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(look.ground);
        p.drawRoundedRect(r, look.radius, look.radius);
    }
    const QColor ink = selected ? look.ink : look.idleInk;
    if (icon) {
        const QRect box = r.toRect();
        p.drawPixmap(QRect(box.x() + (box.width() - look.iconPx) / 2, box.y() + (box.height() - look.iconPx) / 2,
                           look.iconPx, look.iconPx),
                     icon(ink));
        return;
    }
    if (caption.isEmpty())
        return;
    p.setFont(pixelFont(look.captionPx));
    p.setPen(ink);
    p.drawText(r, Qt::AlignCenter, caption);
}

} // namespace emojipanel
