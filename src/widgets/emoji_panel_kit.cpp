#include "widgets/emoji_panel_kit.h"

#include "core/emoji/emoji_config.h"
#include "utils/background_pool.h"
#include "widgets/app_fonts.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pixel_font.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QThreadPool>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <optional>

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

namespace {

// Faces drawn once, for the process, by the UI thread or a worker: keyed by size and screen
// (a face drawn for one screen is blurred on another). Some thousand faces of a few KB each.
struct Faces
{
    QMutex lock;
    QCache<QString, QImage> kept{24 * 1024}; // KB
    bool preparing = false;
};
Faces &faces()
{
    // Never destroyed: a worker may still be drawing while the program ends.
    static Faces *const f = new Faces;
    return *f;
}

QString faceKey(const QString &emoji, int px, qreal dpr)
{
    return QString::number(px) + u'|' + QString::number(dpr) + u'|' + emoji;
}

// `emoji` drawn in black in `font` (colour faces keep their colours) on a `dpr` screen, in the
// box drawText() centres: its advance by the font's height.
QImage drawnFace(const QString &emoji, const QFont &font, qreal dpr)
{
    const QFontMetrics fm(font);
    const QSize size(std::max(1, fm.horizontalAdvance(emoji)), std::max(1, fm.height()));
    QImage face(QSize(qCeil(size.width() * dpr), qCeil(size.height() * dpr)), QImage::Format_ARGB32_Premultiplied);
    face.setDevicePixelRatio(dpr);
    face.fill(Qt::transparent);
    QPainter p(&face);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(QPoint(), size), Qt::AlignCenter, emoji);
    return face;
}

// Kept unless heavier than the whole cache.
bool keep(const QString &key, const QImage &face)
{
    const qsizetype kb = std::max<qsizetype>(1, face.sizeInBytes() / 1024);
    Faces &f = faces();
    const QMutexLocker locked(&f.lock);
    return f.kept.insert(key, new QImage(face), kb);
}

std::optional<QImage> keptFace(const QString &key)
{
    Faces &f = faces();
    const QMutexLocker locked(&f.lock);
    const QImage *face = f.kept.object(key);
    return face ? std::optional<QImage>(*face) : std::nullopt;
}

} // namespace

void drawFace(QPainter &p, const QRect &r, const QString &emoji, int px)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QString key = faceKey(emoji, px, dpr);
    std::optional<QImage> face = keptFace(key);
    if (!face) {
        face = drawnFace(emoji, emojiFont(px), dpr);
        keep(key, *face);
    }
    const QSize size = face->deviceIndependentSize().toSize();
    p.drawImage(QPoint(r.x() + (r.width() - size.width()) / 2, r.y() + (r.height() - size.height()) / 2), *face);
}

void prepareFaces(const QStringList &emoji, int px, qreal dpr)
{
    {
        Faces &f = faces();
        const QMutexLocker locked(&f.lock);
        if (f.preparing)
            return;
        f.preparing = true;
    }
    // The font made afresh on the worker: a font's engine is no thread's to share.
    const QStringList families = emojiFont(px).families();
    backgroundPool()->start([emoji, px, dpr, families] {
        QFont font;
        font.setFamilies(families);
        font.setPixelSize(px);
        for (const QString &e : emoji) {
            const QString key = faceKey(e, px, dpr);
            if (!keptFace(key))
                keep(key, drawnFace(e, font, dpr));
        }
        Faces &f = faces();
        const QMutexLocker locked(&f.lock);
        f.preparing = false;
    });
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
