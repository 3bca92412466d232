#pragma once
// libmpv (video, voice clips and sounds) and FFmpeg (voice clip encoding, durations) pull
// some 200 shared libraries into the process. They are opened on first use instead of at
// start, and their functions reached through the tables below, typed from the libraries'
// own headers (so a call with the wrong arguments does not compile, and the build links
// media_link_check against the libraries to prove every name exists).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <mpv/client.h>
#include <mpv/render_gl.h>
}

#include <QString>

#define JIXUN_MPV_FUNCTIONS(X)                                                                                         \
    X(mpv_client_api_version)                                                                                          \
    X(mpv_create)                                                                                                      \
    X(mpv_initialize)                                                                                                  \
    X(mpv_terminate_destroy)                                                                                           \
    X(mpv_set_option_string)                                                                                           \
    X(mpv_set_property_string)                                                                                         \
    X(mpv_observe_property)                                                                                            \
    X(mpv_set_wakeup_callback)                                                                                         \
    X(mpv_wait_event)                                                                                                  \
    X(mpv_command_async)                                                                                               \
    X(mpv_error_string)                                                                                                \
    X(mpv_render_context_create)                                                                                       \
    X(mpv_render_context_free)                                                                                         \
    X(mpv_render_context_render)                                                                                       \
    X(mpv_render_context_set_update_callback)                                                                          \
    X(mpv_render_context_update)

#define JIXUN_AVUTIL_FUNCTIONS(X)                                                                                      \
    X(av_strerror)                                                                                                     \
    X(av_dict_set)                                                                                                     \
    X(av_dict_free)                                                                                                    \
    X(av_frame_alloc)                                                                                                  \
    X(av_frame_free)                                                                                                   \
    X(av_frame_unref)                                                                                                  \
    X(av_frame_get_buffer)                                                                                             \
    X(av_channel_layout_copy)                                                                                          \
    X(av_channel_layout_default)

#define JIXUN_AVCODEC_FUNCTIONS(X)                                                                                     \
    X(avcodec_find_encoder)                                                                                            \
    X(avcodec_alloc_context3)                                                                                          \
    X(avcodec_free_context)                                                                                            \
    X(avcodec_open2)                                                                                                   \
    X(avcodec_parameters_from_context)                                                                                 \
    X(avcodec_send_frame)                                                                                              \
    X(avcodec_receive_packet)                                                                                          \
    X(av_packet_alloc)                                                                                                 \
    X(av_packet_free)                                                                                                  \
    X(av_packet_rescale_ts)                                                                                            \
    X(av_packet_unref)                                                                                                 \
    X(avcodec_find_decoder)                                                                                            \
    X(avcodec_parameters_to_context)                                                                                   \
    X(avcodec_send_packet)                                                                                             \
    X(avcodec_receive_frame)

#define JIXUN_AVFORMAT_FUNCTIONS(X)                                                                                    \
    X(avformat_open_input)                                                                                             \
    X(avformat_find_stream_info)                                                                                       \
    X(avformat_close_input)                                                                                            \
    X(avformat_alloc_output_context2)                                                                                  \
    X(avformat_free_context)                                                                                           \
    X(avformat_new_stream)                                                                                             \
    X(avformat_write_header)                                                                                           \
    X(av_interleaved_write_frame)                                                                                      \
    X(av_write_trailer)                                                                                                \
    X(avio_open)                                                                                                       \
    X(avio_closep)                                                                                                     \
    X(av_read_frame)                                                                                                   \
    X(av_find_best_stream)

#define JIXUN_AV_FUNCTIONS(X) JIXUN_AVUTIL_FUNCTIONS(X) JIXUN_AVCODEC_FUNCTIONS(X) JIXUN_AVFORMAT_FUNCTIONS(X)

namespace medialib {

#define JIXUN_MEDIA_POINTER(fn) decltype(&::fn) fn = nullptr;
struct Mpv {
    JIXUN_MPV_FUNCTIONS(JIXUN_MEDIA_POINTER)
};
struct Av {
    JIXUN_AV_FUNCTIONS(JIXUN_MEDIA_POINTER)
};
#undef JIXUN_MEDIA_POINTER

// The table, the library opened on the first call (from any thread) and kept for the
// process; null when it cannot be opened, lacks a function or has another interface
// version, with the reason in mpvError() / avError().
const Mpv *mpv();
const Av *av();
QString mpvError();
QString avError();

// Whether libmpv of the expected interface can be opened, without loading it (its ~200
// libraries cost a start some 50 ms): the file the loader would take is looked up as the
// loader does (LD_LIBRARY_PATH, then its cache). Only when that finds nothing is the library
// opened and closed again, to let the loader itself decide. The reason is in `error` when not.
bool checkMpv(QString *error);

// The file the dynamic loader would open for `soname`, found without opening it: a file of
// this process's kind (ELF class and machine) in a folder of LD_LIBRARY_PATH, else the
// loader's cache (`cache`, normally /etc/ld.so.cache). "" when neither names one.
QString locateLibrary(const QString &soname, const QString &cache = QStringLiteral("/etc/ld.so.cache"));

// Whether the table was made (a test that start-up leaves the libraries alone).
bool mpvLoaded();
bool avLoaded();

} // namespace medialib
