/*
 * Starts GStreamer on the first call and gives every later caller that same result, a failure
 * included; threads arriving meanwhile wait in call_once.
 */
#include <gst/gst.h>

#include "platform/gst_init.h"

#include <QDebug>
#include <mutex>

namespace gstinit {

bool ready()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        GError *err = nullptr;
        ok = gst_init_check(nullptr, nullptr, &err);
        if (err) {
            qWarning().noquote() << "❌ [Media] GStreamer 无法启动:" << err->message;
            g_error_free(err);
        }
    });
    return ok;
}

} // namespace gstinit
