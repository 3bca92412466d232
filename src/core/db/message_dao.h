#pragma once
#include "core/db/db_helper.h"
#include "core/models/message_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// One text message found by `MessageDAO::searchText`.
struct MessageSearchHit
{
    qint64 localSeq = 0;
    QString msgId;
    qint64 timestamp = 0;
    QString content;
    QString senderName; // "我", the member's or friend's name, "未知用户" / "对方"
    qint64 fromUid = 0;
    QString avatar;
};

// Reads and writes im_message_local. Holds no state: create one per use. Every read skips
// rows whose deleted mark is set; failures throw DbError.
class MessageDAO
{
public:
    // Stores the message; a stored message with the same id is replaced (and so gets a new,
    // higher local order). Returns a copy carrying the row's local_seq.
    MessageModel insert(const MessageModel &message);
    // That statement, to be run elsewhere (a long message, on a worker's connection).
    static DBHelper::Written insertStatement(const MessageModel &message);
    void updateStatus(const QString &msgId, const QString &status);
    static DBHelper::Written updateStatusStatement(const QString &msgId, const QString &status);
    // The echo of an own message: "sending" or "failed" becomes "sent"; any later status
    // ("read") stays. True when the row changed.
    bool markEchoed(const QString &msgId);
    static DBHelper::Written markEchoedStatement(const QString &msgId);
    // Marks the messages "read" in one statement; nothing for an empty list.
    void updateStatusBatch(const QStringList &msgIds);
    // Sets `status` on the rows of `convId` named in `msgIds` (empty ids are skipped), a
    // couple of hundred ids per statement (a receipt pauses between statements).
    static constexpr qsizetype kIdsPerStatement = 200;
    // The id of the conversation's newest message sent by `fromUid`; none when it has none.
    std::optional<QString> newestFrom(qint64 convId, qint64 fromUid);
    void updateStatusIn(qint64 convId, const QStringList &msgIds, const QString &status);
    // That for one message, to be run elsewhere (a long one, on a worker's connection).
    static DBHelper::Written updateStatusInStatement(qint64 convId, const QString &msgId, const QString &status);
    // Sets the given columns of one message. Only the table's columns are accepted; an
    // empty id or map writes nothing.
    void updateFields(const QString &msgId, qint64 convId, const QVariantMap &fields);
    // The same as a statement for the writer thread (WorkerConnection::writeInWorker); none
    // (logged) for an empty id or no fields.
    static std::optional<DBHelper::Written> fieldsWritten(const QString &msgId, qint64 convId,
                                                          const QVariantMap &fields);
    // Nothing for a null id.
    void deleteByMsgId(const QString &msgId);
    // Deletes the message only when it belongs to the conversation.
    void deleteInConv(qint64 convId, const QString &msgId);
    // Deletes those of the messages that belong to the conversation: an id of another
    // conversation is left alone.
    void deleteBatchByMsgIds(qint64 convId, const QSet<QString> &msgIds);
    void deleteByConv(qint64 convId);
    // Deletes up to `limit` messages of the conversation whose local order is at most
    // `maxSeq`; returns how many went. Long histories go in slices of this.
    int deleteByConvUpTo(qint64 convId, qint64 maxSeq, int limit);
    // The highest local order stored for the conversation, none when it has no message.
    std::optional<qint64> maxLocalSeq(qint64 convId);
    void clear();

    // The newest TailRows messages, oldest first.
    static constexpr int TailRows = 30;
    QList<MessageModel> loadTail(qint64 convId);
    // Up to `limit` messages before local order `beforeSeq`, oldest first.
    QList<MessageModel> loadBeforeSeq(qint64 convId, qint64 beforeSeq, int limit);
    std::optional<qint64> findLocalSeqByMsgId(qint64 convId, const QString &msgId);
    // The newest message of the conversation (below local order `beforeSeq` when given), for
    // the conversation's summary: one indexed read. A payload of `longUnits` characters or
    // more is left unread (empty payload, `payloadLeft`): it may be megabytes.
    struct Newest
    {
        MessageModel message;
        bool payloadLeft = false;
    };
    std::optional<Newest> newestIn(qint64 convId, std::optional<qint64> beforeSeq, qint64 longUnits);
    // The stored message with this id in any conversation, deleted rows included (ids are
    // unique across the table).
    std::optional<MessageModel> findByMsgId(const QString &msgId);
    // Whose a stored message is, of what type and in what state, without reading its payload
    // (which may be megabytes).
    struct Owner
    {
        qint64 convId;
        qint64 fromUid;
        QString msgType;
        QString status;
    };
    std::optional<Owner> ownerOf(const QString &msgId);
    // Text messages whose text contains `keyword` taken literally ("%", "_" and "\" are
    // no wildcards; Latin letters match in either case), newest first, at most 100.
    QList<MessageSearchHit> searchText(qint64 convId, bool isGroup, const QString &keyword);
    // The same search on a read connection of its own on a worker thread, so that a long
    // history never holds the window. Throws DbError when the database cannot be read.
    static QCoro::Task<QList<MessageSearchHit>> searchTextInWorker(qint64 convId, bool isGroup, QString keyword);
    // loadTail (no `beforeSeq`) or loadBeforeSeq on a connection of its own on a worker
    // thread: a page of long texts took the window longer than a frame to read. When this
    // thread's connection wrote meanwhile the page is read again (up to three reads), so that
    // it holds no row older than the store's. Empty when the user changed meanwhile; throws
    // DbError when the database cannot be read.
    static QCoro::Task<QList<MessageModel>> loadPageInWorker(qint64 convId, std::optional<qint64> beforeSeq, int limit);
};
