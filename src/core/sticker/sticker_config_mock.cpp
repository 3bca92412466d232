/*
 * Builds the sticker catalogue in code: the address of each sticker is put together from the
 * store's origin, a fixed path and the file's name. The origin is looked up again on each call, so
 * lists made earlier keep the address they were built with.
 */
#include "core/sticker/sticker_config_mock.h"

#include "core/app/app_profile.h"
#include "core/app/server_config.h"

#include <QDebug>
#include <QSettings>

const char *const StickerConfigMock::kOriginSettingKey = "sticker/storeOrigin";

QString StickerConfigMock::storeOrigin()
{
    const QString configured = ServerConfig::normalize(AppProfile::sharedConfig()->value(QLatin1String(kOriginSettingKey)).toString());
    // A configured origin that fails the check is logged and skipped, and the server's address is
    // used as if nothing were set.
    if (!configured.isEmpty()) {
        QString why;
        if (ServerConfig::isAcceptable(configured, QStringLiteral("https"), QStringLiteral("http"), &why))
            return configured;
        qWarning().noquote() << "❌ [Sticker] 贴纸存储地址被拒绝:" << why;
    }
    // The server fronts its object store; without a setting the stickers live there.
    return ServerConfig::baseUrl.isEmpty() ? QString::fromLatin1(ServerConfig::kDefaultBaseUrl) : ServerConfig::baseUrl;
}

QString StickerConfigMock::baseUrl() { return storeOrigin() + QStringLiteral("/im/sticker"); }

QList<StickerPack> StickerConfigMock::packs()
{
    return {{QStringLiteral("webp"), QStringLiteral("贴纸1")}, {QStringLiteral("bq1"), QStringLiteral("贴纸2")}};
}

namespace {
StickerItem makeSticker(const QString &pack, const QString &id, const QString &url)
{
    StickerItem s;
    s.packId = pack;
    s.stickerId = id;
    s.url = url;
    return s;
}

QList<StickerItem> genFileRange(const QString &base)
{
    QList<StickerItem> list;
    list.reserve(int(StickerConfigMock::kLastFile - StickerConfigMock::kFirstFile + 1));
    // Both ends are included: 158213602 to 158213702 makes 101 stickers, the first at
    // /webp/file_158213602.webp under the base.
    for (qint64 n = StickerConfigMock::kFirstFile; n <= StickerConfigMock::kLastFile; ++n) {
        const QString id = QStringLiteral("file_%1").arg(n);
        list.append(makeSticker(QStringLiteral("webp"), id, base + QStringLiteral("/webp/") + id + QStringLiteral(".webp")));
    }
    return list;
}
} // namespace

QList<StickerItem> StickerConfigMock::stickersByPack(const QString &packId)
{
    const QString base = baseUrl();
    if (packId == QLatin1String("bq1"))
        return {makeSticker(QStringLiteral("bq1"), QStringLiteral("1"), base + QStringLiteral("/bq1/1.webp"))};
    // An unknown pack id also ends here, so the result is never empty.
    return genFileRange(base);
}
