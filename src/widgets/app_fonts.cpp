#include "widgets/app_fonts.h"

#include "utils/background_pool.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFutureWatcher>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

namespace appfonts {

namespace {

// Qt scales a colour bitmap strike by its line height (ascender - descender) rather than by
// its em, which draws Noto's emoji a seventh shorter than the CJK text beside them. The
// copy we use claims a line height of 110 instead of 128 pixels at the same em.
constexpr int kStrikeLineHeight = 110;
const QByteArray kSourceName = "Noto Color Emoji";
const QByteArray kCopyName = "Jixun Emoji Text"; // the same length: the name table keeps its layout
const QByteArray kSourcePsName = "NotoColorEmoji";
const QByteArray kCopyPsName = "JixunEmojiText";

QString findEmojiFile()
{
    QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
    dirs << QStringLiteral("/usr/share/fonts") << QStringLiteral("/usr/local/share/fonts");
    for (const QString &dir : dirs) {
        QDirIterator it(dir, {QStringLiteral("NotoColorEmoji.ttf")}, QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            return it.next();
    }
    return {};
}

QByteArray utf16be(const QByteArray &latin1)
{
    QByteArray out;
    for (const char c : latin1)
        out.append('\0').append(c);
    return out;
}

// The face with its strikes' line heights cut to kStrikeLineHeight (ascender and descender
// in proportion) and renamed; empty when the file is not laid out as expected.
QByteArray scaledCopy(QByteArray font)
{
    const auto *p = reinterpret_cast<const uchar *>(font.constData());
    if (font.size() < 12)
        return {};
    const int tables = qFromBigEndian<quint16>(p + 4);
    if (12 + 16 * tables > font.size())
        return {};
    bool strikes = false, named = false;
    for (int i = 0; i < tables; ++i) {
        const uchar *entry = p + 12 + 16 * i;
        const quint32 offset = qFromBigEndian<quint32>(entry + 8), length = qFromBigEndian<quint32>(entry + 12);
        if (qint64(offset) + length > font.size())
            return {};
        if (memcmp(entry, "CBLC", 4) == 0 && length >= 8) {
            const quint32 count = qFromBigEndian<quint32>(p + offset + 4);
            if (offset + 8 + qint64(count) * 48 > offset + qint64(length))
                return {};
            for (quint32 s = 0; s < count; ++s) {
                // bitmapSizeTable: the horizontal line metrics start at byte 16.
                char *hori = font.data() + offset + 8 + 48 * s + 16;
                const int asc = qint8(hori[0]), desc = qint8(hori[1]);
                if (asc - desc <= kStrikeLineHeight)
                    continue;
                const int newAsc = asc * kStrikeLineHeight / (asc - desc);
                hori[0] = char(newAsc);
                hori[1] = char(newAsc - kStrikeLineHeight);
                strikes = true;
            }
        } else if (memcmp(entry, "name", 4) == 0) {
            QByteArray table = font.mid(offset, length);
            table.replace(kSourceName, kCopyName).replace(utf16be(kSourceName), utf16be(kCopyName));
            table.replace(kSourcePsName, kCopyPsName).replace(utf16be(kSourcePsName), utf16be(kCopyPsName));
            named = table != font.mid(offset, length);
            font.replace(offset, length, table);
            p = reinterpret_cast<const uchar *>(font.constData());
        }
    }
    return strikes && named ? font : QByteArray();
}

// The resized copy in `cache`, made there once (a worker's job: reads and writes the whole
// face); "" when there is no emoji face or the copy cannot be made.
QString scaledCopyFile(const QString &cache)
{
    const QString source = findEmojiFile();
    if (source.isEmpty() || cache.isEmpty())
        return {};
    const QFileInfo info(source);
    const QString copy = cache + QStringLiteral("/fonts/emoji-%1-%2-%3.ttf")
                                     .arg(info.size())
                                     .arg(info.lastModified().toSecsSinceEpoch())
                                     .arg(kStrikeLineHeight);
    if (QFileInfo::exists(copy))
        return copy;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly) || in.size() > 64 * 1024 * 1024)
        return {};
    const QByteArray scaled = scaledCopy(in.readAll());
    QDir().mkpath(QFileInfo(copy).absolutePath());
    QSaveFile out(copy);
    if (scaled.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(scaled) != scaled.size() || !out.commit())
        return {};
    return copy;
}

QStringList &chain()
{
    static QStringList families;
    return families;
}

} // namespace

QStringList families()
{
    if (chain().isEmpty()) {
        // Simplified Chinese first: the CJK faces share code points and differ in glyph forms.
        static const char *const preferred[] = {"Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei"};
        const QStringList installed = QFontDatabase::families();
        QString text;
        for (const char *name : preferred) {
            if (installed.contains(QLatin1String(name), Qt::CaseInsensitive)) {
                text = QLatin1String(name);
                break;
            }
        }
        if (text.isEmpty())
            text = QFontInfo(QFont()).family();
        chain() = QStringList{text, QLatin1String(kEmojiFamily)};
    }
    return chain();
}

void install()
{
    QFont f = QApplication::font();
    f.setFamilies(families());
    QApplication::setFont(f);
}

void installScaledEmoji()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    auto *watcher = new QFutureWatcher<QString>(qApp);
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, qApp, [watcher] {
        const QString copy = watcher->result();
        watcher->deleteLater();
        const int id = copy.isEmpty() ? -1 : QFontDatabase::addApplicationFont(copy);
        const QString family = QString::fromLatin1(kCopyName);
        if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(family))
            return;
        // Before the system's own face, which stays as the last resort.
        QStringList list = families();
        if (!list.contains(family))
            list.insert(list.size() - 1, family);
        chain() = list;
        QFont f = QApplication::font();
        f.setFamilies(list);
        QApplication::setFont(f);
    });
    watcher->setFuture(QtConcurrent::run(backgroundPool(), [cache] { return scaledCopyFile(cache); }));
}

bool scaledEmojiReady() { return chain().contains(QString::fromLatin1(kCopyName)); }

} // namespace appfonts
