#pragma once
// What the voice and file bubbles of the mobile list keep between layouts (a bubble is
// rebuilt whenever its row is): the lengths of clips measured once per address for the
// life of the process, and the file downloads with their progress. The list repaints on
// changed() and lays its rows out again on rowsChanged(). A download belongs to the list
// it was started from and stops when that list goes; its ".part" goes with it.
#include "core/media/plain_http.h"
#include "core/media/source_trust.h"
#include "core/models/message_model.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <optional>

class QWidget;

namespace mobile {

class VoiceFileState : public QObject
{
    Q_OBJECT
public:
    static VoiceFileState &instance();

    // Whole seconds of a clip measured earlier (never emptied; one entry per address).
    std::optional<qint64> cachedLength(const QString &url) const;
    // Fetches and measures the clip once (not again while it runs or after it failed);
    // changed() follows when the length is known.
    void loadLength(const QString &url, SourceTrust trust);

    struct Download
    {
        bool downloading = false;
        bool failed = false;
        double progress = 0; // 0..1; 1 while the reply tells no length
    };
    Download download(const QString &msgId) const { return m_downloads.value(msgId).state; }

    // Streams a received file (http(s) only, 2xx only, bounded by the `announced` size)
    // to its own new path in Downloads/澄话 and remembers the path with the message; true
    // when it is there. `context` is the list: the download stops when it is destroyed.
    QCoro::Task<bool> downloadFile(QWidget *context, MessageModel message, QString url, QString name,
                                   qint64 announced);
    // Stops the message's download (a second tap); the bubble shows what it showed before.
    void cancel(const QString &msgId);
    // Test hook: stops every download.
    void cancelAll();

signals:
    // A download's progress moved: repaint.
    void changed();
    // A length became known, or a download started or ended: rows change their layout.
    void rowsChanged();

private:
    VoiceFileState() = default;
    QCoro::Task<void> measure(QString url, SourceTrust trust);

    struct Running
    {
        Download state;
        bool active = false;
    };
    QHash<QString, qint64> m_lengths;
    QSet<QString> m_measuring; // addresses being measured, or whose measurement failed
    QHash<QString, Running> m_downloads;
};

} // namespace mobile
