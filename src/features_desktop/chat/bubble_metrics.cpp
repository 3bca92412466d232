/*
 * Turns fields of a message payload into what a chat bubble shows: pixel sizes for pictures,
 * videos, stickers and voice messages, and short texts and icons for files, uploads and replies.
 * The two readers at the top yield optional numbers, the form in which the size functions take
 * their sides, and a missing or non-positive side falls back to a default. The functions share no
 * state, so the order of calls does not matter.
 */
#include "features_desktop/chat/bubble_metrics.h"

#include "core/media/message_files.h"

#include <QUrl>
#include <algorithm>
#include <cmath>

namespace BubbleMetrics {

// Floats, booleans and null count as absent here; integers and strings go on to json::intOpt().
std::optional<qint64> payloadInt(const Json &payload, const char *key)
{
    if (!payload.is_object())
        return std::nullopt;
    const auto it = payload.find(key);
    if (it == payload.end() || !(it->is_number_integer() || it->is_number_unsigned() || it->is_string()))
        return std::nullopt;
    return json::intOpt(*it);
}

std::optional<qint64> stickerWhole(const Json &payload, const char *key)
{
    if (!payload.is_object())
        return std::nullopt;
    const auto it = payload.find(key);
    if (it == payload.end())
        return std::nullopt;
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // The bound keeps the cast to qint64 in range. Fractions are dropped towards zero, so 99.7
        // becomes 99.
        if (!std::isfinite(v) || std::abs(v) > 1e15)
            return std::nullopt;
        return qint64(std::trunc(v));
    }
    return payloadInt(payload, key);
}

namespace {

std::pair<double, double> sides(std::optional<qint64> width, std::optional<qint64> height)
{
    // Each side falls back on its own: a width of 300 without a height is treated as 300 x 100.
    // Both results are above zero, so the ratios below never divide by zero.
    const double w = width && *width > 0 ? double(*width) : 100.0;
    const double h = height && *height > 0 ? double(*height) : 100.0;
    return {w, h};
}

} // namespace

QSizeF imageSize(std::optional<qint64> width, std::optional<qint64> height)
{
    const auto [w, h] = sides(width, height);
    const double r = w / h;
    double W, H;
    if (w >= h) {
        // The longer side is clamped and the other follows the ratio: 1000 x 500 becomes 280 x
        // 140, and 50 x 50 grows to 140 x 140.
        W = std::clamp(w, 140.0, 280.0);
        H = W / r;
    } else {
        H = std::clamp(h, 140.0, 280.0);
        W = r * H;
    }
    // Only wide images get here, as a tall one is at least 140 high. 1000 x 200 first gives 280 x
    // 56; the width scaled to match would be 550 and is clamped to 280, so the result is 280 x 110
    // and the ratio is given up.
    if (H < 110) {
        W = std::clamp(W * 110 / H, 140.0, 280.0);
        H = 110;
    }
    return {W, H};
}

QSizeF videoSize(std::optional<qint64> width, std::optional<qint64> height)
{
    const auto [w, h] = sides(width, height);
    const double r = w / h;
    // 1920 x 1080 becomes 240 x 135. Unlike in imageSize(), the shorter side has no minimum and
    // the ratio always holds.
    if (w > h) {
        const double W = std::clamp(w, 140.0, 240.0);
        return {W, W / r};
    }
    const double H = std::clamp(h, 140.0, 240.0);
    return {r * H, H};
}

QSizeF stickerSize(std::optional<qint64> width, std::optional<qint64> height)
{
    if (!width || !height || *width < 1 || *height < 1)
        return {120, 120};
    const double w = double(*width), h = double(*height);
    // Shrinks to fit 110 x 110 but never enlarges, because of the 1.0.
    const double s = std::min({110 / w, 110 / h, 1.0});
    const double w1 = w * s, h1 = h * s;
    const double smaller = std::min(w1, h1);
    // Enlarges a sticker whose shorter side is under 60, yet the limit of 110 wins: 40 x 40
    // becomes 60 x 60, while 20 x 40 would be 60 x 120 and is scaled back to 55 x 110.
    if (smaller < 60) {
        const double e = 60 / smaller;
        const double s2 = std::min({110 / (w1 * e), 110 / (h1 * e), 1.0});
        return {w1 * e * s2, h1 * e * s2};
    }
    return {w1, h1};
}

int voiceWidth(qint64 durationSeconds)
{
    // Grows from 60 pixels at 0 seconds through 100 at 30 to 140 at 60, and stays there for longer
    // messages.
    const double d = double(std::clamp<qint64>(durationSeconds, 0, 60));
    return int(std::lround(d / 60.0 * 80.0 + 60.0));
}

QString uploadPercentText(double progress)
{
    const double p = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    // Rounds down so that 0.999 still reads 99% and 100% appears only at full progress; NaN and
    // infinity read 0%.
    return QString::number(int(std::floor(p * 100))) + QLatin1Char('%');
}

QString formatSize(qint64 bytes)
{
    if (const QString beyond = MessageFiles::sizeBeyondText(bytes); !beyond.isEmpty())
        return beyond;
    // Steps are 1024 wide: 1023 gives "1023 B" and 1536 gives "1.50 KB".
    if (bytes < 1024)
        return QString::number(bytes) + QLatin1String(" B");
    const double kb = bytes / 1024.0;
    if (kb < 1024)
        return QString::number(kb, 'f', 2) + QLatin1String(" KB");
    const double mb = kb / 1024.0;
    if (mb < 1024)
        return QString::number(mb, 'f', 2) + QLatin1String(" MB");
    return QString::number(mb / 1024.0, 'f', 2) + QLatin1String(" GB");
}

LineIcon fileIcon(const QString &name)
{
    const int dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return LineIcon::DocGeneric;
    // Only the part after the last dot counts, in any case: "A.PDF" is a PDF, while "a.tar.gz" is
    // looked up as "gz" and gets the generic icon.
    const QString ext = name.mid(dot + 1).toLower();
    if (ext == QLatin1String("pdf"))
        return LineIcon::DocPdf;
    if (ext == QLatin1String("doc") || ext == QLatin1String("docx"))
        return LineIcon::DocText;
    if (ext == QLatin1String("xls") || ext == QLatin1String("xlsx"))
        return LineIcon::DocTable;
    if (ext == QLatin1String("ppt") || ext == QLatin1String("pptx"))
        return LineIcon::DocSlides;
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") || ext == QLatin1String("png")
        || ext == QLatin1String("gif"))
        return LineIcon::DocImage;
    if (ext == QLatin1String("mp4") || ext == QLatin1String("mov") || ext == QLatin1String("avi"))
        return LineIcon::DocFilm;
    if (ext == QLatin1String("zip") || ext == QLatin1String("rar") || ext == QLatin1String("7z"))
        return LineIcon::DocArchive;
    return LineIcon::DocGeneric;
}

QString fileDisplayName(const Json &payload)
{
    QString name = json::str(payload, "name");
    const QString url = json::str(payload, "content");
    // Without a name, the last part of the decoded URL path serves: "/files/a%20b.pdf" gives "a
    // b.pdf". A path ending in a slash leaves the name empty, so the placeholder is returned.
    if (name.isEmpty() && !url.isEmpty()) {
        const QUrl u(url);
        if (u.isValid()) {
            QString path = u.path(QUrl::FullyDecoded);
            if (path.startsWith(u'/'))
                path.remove(0, 1);
            if (!path.isEmpty())
                name = path.section(u'/', -1);
        }
    }
    return name.isEmpty() ? QStringLiteral("未知文件") : name;
}

QString replyKindWord(const QString &kind)
{
    if (kind == QLatin1String("image"))
        return QStringLiteral("图片");
    if (kind == QLatin1String("video"))
        return QStringLiteral("视频");
    if (kind == QLatin1String("voice"))
        return QStringLiteral("语音");
    if (kind == QLatin1String("file"))
        return QStringLiteral("文件");
    return QStringLiteral("消息");
}

QString replyFileName(const Json &content)
{
    // A missing or null name gives the generic word, an empty string stays empty, and a name of
    // another type is shown as its JSON text.
    const auto nameOf = [](const Json &obj) {
        const auto it = obj.find("name");
        if (it == obj.end() || it->is_null())
            return QStringLiteral("文件");
        return it->is_string() ? json::toQString(it->get_ref<const std::string &>()) : json::dumpString(*it);
    };
    if (content.is_object())
        return nameOf(content);
    // A string may itself hold a JSON object, whose name is then used; any other string, such as
    // "a.pdf", is returned as it stands.
    if (content.is_string()) {
        const QString text = json::toQString(content.get_ref<const std::string &>());
        if (const auto parsed = json::parse(text); parsed && parsed->is_object())
            return nameOf(*parsed);
        return text;
    }
    if (content.is_null())
        return QStringLiteral("文件");
    return json::dumpString(content);
}

} // namespace BubbleMetrics
