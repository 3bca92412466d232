#include "core/media/media_engine.h"

#include <mpv/client.h>

#include <QDebug>
#include <clocale>
#include <stdexcept>
#include <string>

namespace {
bool g_initialized = false;
}

void MediaEngine::ensureInitialized()
{
    if (g_initialized)
        return;
    std::setlocale(LC_NUMERIC, "C");
    // Prove the library works with the options every player uses.
    mpv_handle *probe = mpv_create();
    if (!probe)
        throw std::runtime_error("libmpv: mpv_create failed");
    mpv_set_option_string(probe, "config", "no");
    mpv_set_option_string(probe, "load-scripts", "no");
    mpv_set_option_string(probe, "ytdl", "no");
    mpv_set_option_string(probe, "vo", "null");
    mpv_set_option_string(probe, "ao", "null");
    const int rc = mpv_initialize(probe);
    mpv_terminate_destroy(probe);
    if (rc < 0)
        throw std::runtime_error(std::string("libmpv: ") + mpv_error_string(rc));
    g_initialized = true;
}

void MediaEngine::prepare()
{
    std::setlocale(LC_NUMERIC, "C");
    const unsigned long version = mpv_client_api_version();
    if ((version >> 16) != MPV_CLIENT_API_VERSION >> 16)
        throw std::runtime_error("libmpv: client API " + std::to_string(version >> 16) + " does not fit");
}

bool MediaEngine::isInitialized() { return g_initialized; }
