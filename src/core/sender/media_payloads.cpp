/*
 * Builds the JSON payloads for both stages of a media message. The local builders put the file's
 * path in "content" and end with putUploading, which marks the payload as unfinished; the sent
 * builders hold the uploaded URL and carry no such marks. stripLocal removes whatever kLocalOnly
 * lists, so a new local-only key has to be added there too.
 */
#include "core/sender/media_payloads.h"

namespace MediaPayloads {

namespace {
void putUploading(Json &p)
{
    p["uploading"] = true;
    p["progress"] = 0.0;
}
// An absent key and a null value are treated alike: the target does not get the key. A source that
// is not an object has nothing to copy.
void copyIfSet(Json &to, const Json &from, const char *key)
{
    if (!from.is_object())
        return;
    const auto it = from.find(key);
    if (it != from.end() && !it->is_null())
        to[key] = *it;
}
} // namespace

Json localImage(const QString &content, const QString &name, qint64 width, qint64 height)
{
    Json p{{"content", json::toStd(content)}, {"name", json::toStd(name)}, {"width", width}, {"height", height}};
    putUploading(p);
    return p;
}

Json localVideo(const QString &path, const QString &name, qint64 size)
{
    // The desktop sender does not measure videos: a fixed 640 × 480 and no duration.
    Json p{{"content", json::toStd(path)}, {"name", json::toStd(name)}, {"size", size}, {"cover", nullptr},
           {"width", 640},                 {"height", 480},             {"duration", 0}};
    putUploading(p);
    return p;
}

Json localVoice(const QString &path, qint64 durationSeconds)
{
    Json p{{"content", json::toStd(path)}, {"duration", durationSeconds}};
    putUploading(p);
    return p;
}

Json localFile(const QString &path, const QString &name, qint64 size)
{
    Json p{{"content", json::toStd(path)}, {"name", json::toStd(name)}, {"size", size}};
    putUploading(p);
    return p;
}

Json sent(const QString &type, const QString &url, const QString &name, qint64 size, const Json &extra)
{
    Json p{{"content", json::toStd(url)}, {"name", json::toStd(name)}, {"size", size}, {"type", json::toStd(type)}};
    if (type == QLatin1String("voice"))
        copyIfSet(p, extra, "duration");
    // A video passes this test and the next, so it gets width, height and cover; a file takes only
    // burnSeconds from extra.
    if (type == QLatin1String("image") || type == QLatin1String("video")) {
        copyIfSet(p, extra, "width");
        copyIfSet(p, extra, "height");
    }
    if (type == QLatin1String("video"))
        copyIfSet(p, extra, "cover");
    copyIfSet(p, extra, "burnSeconds");
    return p;
}

Json sentPastedImage(const QString &url, const QString &name, qint64 size, qint64 width, qint64 height,
                     qint64 burnSeconds)
{
    Json p{{"content", json::toStd(url)}, {"name", json::toStd(name)}, {"size", size}, {"width", width},
           {"height", height}};
    addBurn(p, burnSeconds);
    return p;
}

void addBurn(Json &payload, qint64 burnSeconds)
{
    // Zero or less leaves the payload untouched, so a value already there stays.
    if (burnSeconds > 0)
        payload["burnSeconds"] = burnSeconds;
}

void stripLocal(Json &payload)
{
    // Erasing by key throws on JSON that is not an object; on an object, absent keys do no harm.
    if (!payload.is_object())
        return;
    for (const char *key : kLocalOnly)
        payload.erase(key);
}

bool isUnfinishedUpload(const Json &payload)
{
    return json::boolean(payload, "uploading") || json::boolean(payload, "failed");
}

} // namespace MediaPayloads
