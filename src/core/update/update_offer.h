#pragma once
#include "utils/json.h"

#include <QString>
#include <optional>

// A newer build the server offers.
struct UpdateOffer {
    QString downloadUrl;
    QString updateLog;
    QString versionName = QStringLiteral("新版本");
    bool forceUpdate = false;
};

namespace updatereply {

// Reads a "/version/latest" reply body (the envelope's "code" is not looked at): nothing
// when no update is offered ("data" absent or "needUpdate" not true). Throws
// std::runtime_error when the reply has another shape.
std::optional<UpdateOffer> parse(const Json &body);

} // namespace updatereply
