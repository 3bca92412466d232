#pragma once
// The downloads of file messages into the download folder, shared by the desktop and the
// mobile file bubbles. A download belongs to this service, not to the view that started
// it: switching chats, scrolling its row away or closing the chat leaves it running, and
// a bubble built again for the message reads its progress here. Each message's file
// streams to its own new path there, bounded by the size its message announced (a peer's
// address may serve an endless body) and counted against that size for the progress.
// What stops a download: the user (a second click, "取消下载"), deleting, clearing or
// recalling its message or conversation, signing out and quitting; whatever stops it, its
// ".part" goes.
#include "core/media/plain_http.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>

class FileDownloads : public QObject
{
    Q_OBJECT
public:
    static FileDownloads &instance();

    struct Request
    {
        QString msgId;
        qint64 convId = 0;
        QString url;          // http(s) only; anything else fails without a request
        QString name;         // the peer's name, made safe for the folder
        qint64 announced = 0; // the payload's "size"; 0 when it names none
    };

    // What a file bubble shows of its message's download.
    struct State
    {
        bool running = false;
        bool failed = false;  // the last download failed (not cancelled); cleared by the next
        double progress = 0;  // 0..1 of the announced (or served) size; 0 while unknown
        bool unsized = false; // bytes come and neither the message nor the reply tells how many
        // Why the last download failed when the user can do something about it
        // ("存储空间不足", "下载文件夹无法写入"); empty for any other failure.
        QString failure;
    };

    // The most a download of a file announced at `announced` bytes may bring: the size with
    // a small margin, or kMaxUnsizedFileBytes when there is no size.
    static qint64 capFor(qint64 announced);
    // What a download leaves free on the disk beyond the rest of its file: one that would
    // take more does not start, or stops, with "存储空间不足".
    static constexpr qint64 kKeepFreeBytes = 512 * plainhttp::kMiB;

    // Removes the ".part" files that downloads of an earlier run left in the download folder
    // (it was killed), off the UI thread; any other file ending in ".part" stays. Run once
    // at start.
    static QCoro::Task<void> removeStaleParts();

    // Streams the file; the result's path is where it now is, and finished() has told the
    // store. Refused (Cancelled) while the message's file is already downloading. The
    // download goes on when the awaiting caller goes away. `progress` sees (received,
    // total), the total being the announced size when there is one.
    QCoro::Task<plainhttp::DownloadResult> run(Request request, plainhttp::Progress progress = {});

    State state(const QString &msgId) const;
    bool isRunning(const QString &msgId) const { return m_running.contains(msgId); }
    // Stops the message's download; false when none runs.
    bool cancel(const QString &msgId);
    // The same, only when that download belongs to `convId` (a recall names its conversation).
    bool cancelIn(qint64 convId, const QString &msgId);
    void cancelConversation(qint64 convId);
    // Stops every download and forgets every failure (a sign-out).
    void cancelAll();

signals:
    // A download started or ended (rows change their layout).
    void runningChanged(const QString &msgId);
    // The progress of a running download moved by a whole percent (rows repaint).
    void progressed(const QString &msgId);
    // The message's file is complete at `path`.
    void finished(const QString &msgId, qint64 convId, const QString &path);

private:
    FileDownloads() = default;

    struct Running
    {
        qint64 convId = 0;
        plainhttp::CancelToken cancel;
        double progress = 0;
        bool unsized = false;
    };
    QHash<QString, Running> m_running;
    QHash<QString, QString> m_failed; // message id → State::failure
    QSet<QString> m_reserved; // target paths of running downloads
};
