#include "core/media/media_engine.h"

#include "platform/media_library.h"
#include "utils/background_pool.h"
#include "utils/blocking.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QFutureWatcher>
#include <QMutex>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <clocale>
#include <stdexcept>
#include <string>

namespace {

std::atomic<bool> g_initialized{false};
QMutex g_mutex;                 // one opening at a time; held while it runs
bool g_tried = false;            // under g_mutex
std::atomic<bool> g_settled{false}; // the first try is over
std::string g_error;  // under g_mutex: why the first try failed

void initialize()
{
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
}

// The window's one way to the opening: a worker runs it once, and every caller there waits
// for that run without blocking. Touched on the window's thread only.
QPointer<QFutureWatcher<void>> g_opening;

} // namespace

void MediaEngine::ensureInitialized()
{
    if (g_initialized.load())
        return;
    if (!g_settled.load())
        blocking::declare(blocking::Kind::Library, "libmpv");
    QMutexLocker lock(&g_mutex);
    if (g_initialized.load())
        return;
    if (!g_tried) {
        g_tried = true;
        try {
            initialize();
            g_initialized.store(true);
        } catch (const std::exception &e) {
            g_error = e.what();
        }
        g_settled.store(true);
        if (g_initialized.load())
            return;
    }
    throw std::runtime_error(g_error);
}

QCoro::Task<bool> MediaEngine::initialized()
{
    if (g_settled.load())
        co_return g_initialized.load();
    if (!g_opening) {
        g_opening = new QFutureWatcher<void>(QCoreApplication::instance());
        g_opening->setFuture(QtConcurrent::run(backgroundPool(), [] {
            try {
                ensureInitialized();
            } catch (const std::exception &e) {
                qWarning().noquote() << "❌ [Mpv]" << e.what();
            }
        }));
    }
    QPointer<QFutureWatcher<void>> opening = g_opening;
    if (!opening->isFinished())
        co_await qCoro(opening.data(), &QFutureWatcherBase::finished);
    co_return g_initialized.load();
}

void MediaEngine::prepare()
{
    std::setlocale(LC_NUMERIC, "C");
    QString error;
    if (!medialib::checkMpv(&error))
        throw std::runtime_error(error.toStdString());
}

bool MediaEngine::isInitialized() { return g_initialized.load(); }
