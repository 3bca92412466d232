#pragma once
// What the voice and file bubbles of the mobile list keep between layouts (a bubble is
// rebuilt whenever its row is): the lengths of clips measured once per address for the
// life of the process, and the state of file downloads, which run in the download service
// (FileDownloads) whatever becomes of the list that started them. The list repaints on
// changed() and lays its rows out again on rowsChanged().
#include "core/media/source_trust.h"
#include "core/models/message_model.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <optional>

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
        double progress = 0; // 0..1; 1 while neither the message nor the reply tells a length
        QString failure;     // why it failed, when the user can mend it ("存储空间不足")
    };
    Download download(const QString &msgId) const;

    // Streams a received file (http(s) only, 2xx only, bounded by the `announced` size)
    // to its own new path in Downloads/澄话, where the store remembers it with the message;
    // true when it is there.
    QCoro::Task<bool> downloadFile(MessageModel message, QString url, QString name, qint64 announced);
    // Stops the message's download (a second tap); the bubble shows what it showed before.
    void cancel(const QString &msgId);

signals:
    // A download's progress moved: repaint.
    void changed();
    // A length became known, or a download started or ended: rows change their layout.
    void rowsChanged();

private:
    VoiceFileState();
    QCoro::Task<void> measure(QString url, SourceTrust trust);

    QHash<QString, qint64> m_lengths;
    QSet<QString> m_measuring; // addresses being measured, or whose measurement failed
};

} // namespace mobile
