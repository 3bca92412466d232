#include "core/media/media_engine.h"

#include "platform/media_library.h"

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
    const medialib::Mpv *mpv = medialib::mpv();
    if (!mpv)
        throw std::runtime_error(medialib::mpvError().toStdString());
    // Prove the library works with the options every player uses.
    mpv_handle *probe = mpv->mpv_create();
    if (!probe)
        throw std::runtime_error("libmpv: mpv_create failed");
    mpv->mpv_set_option_string(probe, "config", "no");
    mpv->mpv_set_option_string(probe, "load-scripts", "no");
    mpv->mpv_set_option_string(probe, "ytdl", "no");
    mpv->mpv_set_option_string(probe, "vo", "null");
    mpv->mpv_set_option_string(probe, "ao", "null");
    const int rc = mpv->mpv_initialize(probe);
    mpv->mpv_terminate_destroy(probe);
    if (rc < 0)
        throw std::runtime_error(std::string("libmpv: ") + mpv->mpv_error_string(rc));
    g_initialized = true;
}

void MediaEngine::prepare()
{
    std::setlocale(LC_NUMERIC, "C");
    QString error;
    if (!medialib::checkMpv(&error))
        throw std::runtime_error(error.toStdString());
}

bool MediaEngine::isInitialized() { return g_initialized; }
