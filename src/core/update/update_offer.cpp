/*
 * Narrows the reply from body to data to latest, checking each level before the next is read. A
 * missing or null data, or a needUpdate that is not true, ends in nullopt, while a level of the
 * wrong type throws, so callers can tell "no update" from a broken reply.
 */
#include "core/update/update_offer.h"

#include <stdexcept>

namespace updatereply {

namespace {
// A text member: absent or null gives the fallback, any other type is a shape error.
QString text(const Json &obj, const char *key, const QString &fallback)
{
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        throw std::runtime_error(std::string("版本信息格式错误: ") + key);
    return json::toQString(it->get_ref<const std::string &>());
}
} // namespace

std::optional<UpdateOffer> parse(const Json &body)
{
    if (!body.is_object())
        throw std::runtime_error("版本信息格式错误");
    const auto data = body.find("data");
    if (data == body.end() || data->is_null())
        return std::nullopt;
    if (!data->is_object())
        throw std::runtime_error("版本信息格式错误: data");
    const auto need = data->find("needUpdate");
    // Only a JSON true counts: 1 or "true" gives no offer, and latest is then not looked at.
    if (need == data->end() || !need->is_boolean() || !need->get<bool>())
        return std::nullopt;
    const auto latest = data->find("latest");
    if (latest == data->end() || !latest->is_object())
        throw std::runtime_error("版本信息格式错误: latest");
    UpdateOffer offer;
    offer.downloadUrl = text(*latest, "downloadUrl", {});
    offer.updateLog = text(*latest, "updateLog", {});
    offer.versionName = text(*latest, "versionName", QStringLiteral("新版本"));
    const auto force = latest->find("forceUpdate");
    // A forceUpdate of another type reads as false instead of throwing.
    offer.forceUpdate = force != latest->end() && force->is_boolean() && force->get<bool>();
    return offer;
}

} // namespace updatereply
