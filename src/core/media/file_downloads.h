#pragma once
// The downloads of file messages into the download folder, shared by the desktop and the
// mobile file bubbles. Each message's file streams to its own new path there, bounded by
// the size its message announced (a peer's address may serve an endless body) and counted
// against that size for the progress. A download can be stopped by the user (a second
// click, "取消下载"), by the view that started it, or with its conversation; whatever
// stops it, its ".part" goes.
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

    // The most a download of a file announced at `announced` bytes may bring: the size with
    // a small margin, or kMaxUnsizedFileBytes when there is no size.
    static qint64 capFor(qint64 announced);

    // Streams the file; the result's path is where it now is. Refused (Cancelled) while the
    // message's file is already downloading. `progress` sees (received, total), the total
    // being the announced size when there is one.
    QCoro::Task<plainhttp::DownloadResult> run(Request request, plainhttp::Progress progress);

    bool isRunning(const QString &msgId) const { return m_running.contains(msgId); }
    // Stops the message's download; false when none runs.
    bool cancel(const QString &msgId);
    void cancelConversation(qint64 convId);
    void cancelAll();

signals:
    // A download started or ended.
    void runningChanged(const QString &msgId);

private:
    FileDownloads() = default;

    struct Running
    {
        qint64 convId = 0;
        plainhttp::CancelToken cancel;
    };
    QHash<QString, Running> m_running;
    QSet<QString> m_reserved; // target paths of running downloads
};
