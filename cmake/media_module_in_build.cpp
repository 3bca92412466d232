// Part of every test and benchmark program: they live apart from the media module in the
// build tree, so they name its file before anything opens it (the client itself looks
// only relative to its own folder).
#include "platform/media_module.h"

namespace {
[[maybe_unused]] const bool named = [] {
    mediamodule::setModuleFile(QStringLiteral(JIXUN_MEDIA_MODULE_BUILD_FILE));
    return true;
}();
} // namespace
