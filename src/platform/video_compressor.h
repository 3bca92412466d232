#pragma once
// A smaller copy of a video for sending from the phone interface: decoded, scaled so that
// its long side is at most 1280 pixels (never enlarged), encoded as H.264 at about
// 2 Mbit/s with medium effort and AAC sound, in MP4 with the index first (it plays while
// it downloads). GStreamer does the work on a thread of its own; the caller's thread only
// waits. GStreamer stays in the media module (gst_video_compressor.cpp), opened on the first
// compression: nothing else needs its headers.
#include <QCoro/QCoroTask>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

struct VideoCompressSettings
{
    int maxLongSide = 1280;
    int videoKbps = 2000;
    int audioKbps = 128;
};

// Stops a running compression from anywhere; copies share one flag.
class VideoCompressCancel
{
public:
    void cancel() const { m_flag->store(true); }
    bool isCancelled() const { return m_flag->load(); }

private:
    std::shared_ptr<std::atomic<bool>> m_flag = std::make_shared<std::atomic<bool>>(false);
};

class VideoCompressor
{
public:
    VideoCompressor() = delete;

    using Settings = VideoCompressSettings;
    using CancelFlag = VideoCompressCancel;

    enum class Status {
        Ok,          // `target` holds the smaller copy
        Unavailable, // no H.264 or AAC encoder, or no MP4 muxer, on this machine
        Failed,      // the source could not be read or encoded, or the copy not written
        Cancelled,
        NotSmaller,  // the copy was no smaller than the source
    };
    struct Result
    {
        Status status = Status::Failed;
        QString error; // for the log
        bool ok() const { return status == Status::Ok; }
    };

    // 0..1 of the source's length, delivered on the caller's thread.
    using Progress = std::function<void(double)>;

    // Whether the encoders and the muxer are there (loads GStreamer on first use; any thread).
    static bool available();
    // The encoders this machine uses ("x264enc", "avenc_aac", ...); empty while unavailable.
    static QString encoderNames();

    // Compresses `source` into `target` (replaced). Anything but Ok leaves no `target`.
    // One compression runs at a time (the encoder already uses every core); later ones wait.
    static QCoro::Task<Result> compress(QString source, QString target, Settings settings = {},
                                        Progress progress = {}, CancelFlag cancel = {});

    // The size pictures of `size` (square pixels) are scaled to: the long side at most
    // `maxLongSide`, the aspect kept, both sides even (as H.264 needs), never enlarged.
    static QSize scaledSize(QSize size, int maxLongSide);
};

// What the media module hands over: the GStreamer side of the compressor.
struct VideoCompressorBackend
{
    bool (*available)();
    QString (*encoderNames)();
    // The whole compression, on the calling (worker) thread; `report` takes 0..1.
    VideoCompressor::Result (*run)(const QString &source, const QString &target, VideoCompressSettings settings,
                                   const VideoCompressCancel &cancel, const std::function<void(double)> &report);

    static constexpr const char *kModuleKey = "VideoCompressor";
    using ModuleFactory = const VideoCompressorBackend *(*)();
};
