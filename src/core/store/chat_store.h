#pragma once
#include "core/models/conversation.h"
#include "core/models/im_constants.h"
#include "core/models/message_model.h"
#include "core/ws/frame_sinks.h"
#include "utils/json.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QMetaType>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace unsavedspill {
struct Kept;
}

class ChatScrollerPc;
class ChatStoreHold;

// One item of ChatStore::chatEvent: "append" (convId, msgId), "prepend" (convId), or
// "reload" (convId 0: every conversation's messages were read afresh from the database).
struct ChatEvent
{
    QString type;
    qint64 convId = 0;
    QString msgId;
};
Q_DECLARE_METATYPE(ChatEvent)

// A place in the line of own messages: each is stored, and its frame handed to the link,
// after those begun before it, so that a long text prepared on workers is not overtaken by
// a short message sent after it. Taken when the user sends; given up when it goes (the
// message stored or failed). An empty one takes its place when it reaches the store.
class OutgoingPlace
{
public:
    OutgoingPlace() = default;
    bool isTaken() const { return m_mine != nullptr; }

private:
    friend class ChatStore;
    QFuture<void> m_before; // the place just ahead
    std::shared_ptr<void> m_mine; // finishes the place's future when it goes
};

// Durations the store runs on; tests shorten the long ones.
struct ChatStoreTimings
{
    int notifyMs = 50;     // coalescing of change notifications
    int confirmMs = 5000;  // an own message without echo by then is "failed"
    int burnTickMs = 1000; // burn-after-reading countdown step
    int frameMs = 16;      // a frame's time, waited for after a jump's page
    int sliceMs = 2;       // received frames handled in one turn of the event loop
};

// Conversations and their in-memory messages; every message and conversation change
// passes through here and is told to the views through one coalesced change signal.
// The class spans several files: chat_store.cpp (state, list, unread counts),
// chat_store_messages.cpp (incoming and outgoing), chat_store_notices.cpp (notices,
// recalls, receipts, burn), chat_store_uploads.cpp (uploads, view support) and
// chat_store_paging.cpp (lists, paging, deletion), chat_store_outgoing.cpp (own messages),
// chat_store_unsaved.cpp (writes a full disk refused, kept until it has room) and
// chat_store_recover.cpp (what an earlier run held that way, stored at sign-in).
class ChatStore : public QObject, public ChatFrameSink, public LinkStateSink
{
    Q_OBJECT
public:
    static ChatStore &instance();
    // Registers the store as the link's chat and link-state handler and its clear with
    // the sign-out. Called at start-up before the session is restored.
    static void install();

    void setTimings(const ChatStoreTimings &t) { m_timings = t; }
    const ChatStoreTimings &timings() const { return m_timings; }

    // ---- State and conversation list ----
    QList<Conversation> conversations() const { return m_conversations; }
    // Unread messages of conversations that are not muted (unknown ones count).
    qint64 totalUnread() const;
    bool hasConversation(qint64 convId) const { return indexOfConv(convId) >= 0; }
    std::optional<Conversation> conversation(qint64 convId) const;
    // The listed conversation, else the stored row.
    std::optional<Conversation> listedOrStored(qint64 convId) const;
    qint64 getUnread(qint64 convId) const { return m_unreadCounts.value(convId, 0); }
    const QHash<qint64, qint64> &unreadCounts() const { return m_unreadCounts; }
    // The conversation open in the chat pane (0 when none).
    qint64 activeConvId() const { return m_activeConvId; }
    bool isConnecting() const { return m_isConnecting; }
    bool isConnected() const { return m_isConnected; }
    // Picked image bytes of image messages being sent, by message id (mobile chat room).
    QHash<QString, QByteArray> &localImageBytes() { return m_localImageBytes; }

    // Fills the conversation list from the database; then stores, in the background, what
    // an earlier run of this user held for want of room on the disk (the list follows).
    QCoro::Task<void> loadLocalCache();
    // That storing is under way.
    bool isRecovering() const { return m_recoveryEpoch == m_epoch; }
    // After the database was replaced (a restored backup): every message held in memory is
    // dropped, the list is read again, and a "reload" event tells open chats to read theirs.
    QCoro::Task<void> reloadFromDatabase();
    // Makes sure the conversation row exists; the peer uid is 0 for a group.
    QCoro::Task<void> ensureConvExists(qint64 convId, qint64 peerUid);
    QCoro::Task<Conversation> getOrCreateGroupConv(qint64 groupId, QString name, QString lastMsg);
    // Writes conversation columns (snake_case keys) to the database and the list.
    QCoro::Task<void> updateConvFields(qint64 convId, QVariantMap fields);
    // Renames, in memory, the first conversation of that type whose target is `targetId`
    // (a group id, or a friend's uid with ConversationType::Private).
    void updateConversationName(qint64 targetId, const QString &name, qint64 convType = ConversationType::Group);
    QCoro::Task<void> setUnread(qint64 convId, qint64 count);
    QCoro::Task<void> incUnread(qint64 convId);
    QCoro::Task<void> clearUnread(qint64 convId);
    QCoro::Task<void> deleteConversation(qint64 convId);
    // The conversation on screen (0 or nullopt: none); listeners hear of it at once.
    void setCurrentConv(std::optional<qint64> convId);
    void setConnecting(bool connecting) override;
    void setConnected(bool connected) override;
    // Empties everything at sign-out.
    QCoro::Task<void> clear();

    // ---- Incoming and outgoing messages ----
    QCoro::Task<void> onMessage(Json data) override;
    QCoro::Task<void> onGroupMessage(Json data) override;
    // Stores an own message as "sending" before its frame goes out; fails it when no echo
    // came in time after the frame was written (image, file, video and voice messages are
    // judged by their upload instead).
    // A long payload's row is written on a worker's connection.
    QCoro::Task<MessageModel> addLocalMessage(Json payload, qint64 convId, qint64 fromUid, QString msgId,
                                              QString msgType, qint64 toUid, std::optional<Json> replyTo = std::nullopt,
                                              OutgoingPlace place = {});
    // The next place in the line of own messages.
    OutgoingPlace takeOutgoingPlace();
    // The echo is awaited from when the message's frame left: one held in the link's queue
    // while it is down still shows as sending, however long that lasts.
    void messageFrameWritten(const QString &msgId) override;
    // A complete outgoing message (forwarding); `frameType` "PRIVATE" or "GROUP".
    QCoro::Task<void> addOutgoingMessage(MessageModel message, QString frameType);
    // Replaces the status of the first in-memory message with that id; memory only.
    bool setMessageStatus(qint64 convId, const QString &msgId, const QString &status);
    // Creates or updates the conversation of a message just stored (unread count, name,
    // avatar); its summary follows the conversation's last message.
    QCoro::Task<void> updateOrCreateConversationFromMessage(Json summary);
    // What a conversation shows of a message as its last one.
    static QString msgPreview(const QString &msgType, const Json &payload);
    // `preview` marked "[有人@你]" when the payload mentions everyone or `uid`.
    static QString markedPreview(QString preview, const Json &payload, qint64 uid);
    // What a conversation's row shows of its last message for user `uid` (the stored payload
    // text): the preview, marked when someone else's message mentions the user.
    static QString summaryPreview(const QString &msgType, const QString &payload, qint64 fromUid, qint64 uid);

    // ---- Notices, call records, recalls, read receipts, burn-after-reading ----
    QCoro::Task<void> handleSystemEvent(Json data) override;
    QCoro::Task<void> handleSystemGlobal(Json data) override;
    // A group event's notice line (not awaited by the group store).
    QCoro::Task<void> handleGroupSystemEvent(Json data);
    // A notice line in a conversation; the optional time defaults to now.
    QCoro::Task<void> addSystemMessage(qint64 convId, QString text, std::optional<qint64> timestamp = std::nullopt,
                                       bool isGroup = false, qint64 targetUid = 0);
    QCoro::Task<void> addLocalTipMessage(qint64 convId, QString text);
    QCoro::Task<void> upsertCallText(QString callId, qint64 callerUid, qint64 calleeUid,
                                     std::optional<qint64> timestamp = std::nullopt);
    // The record line of a received invitation, in turn with the received frames (a storm
    // of invitations is written a slice at a time, one transaction per slice).
    QCoro::Task<void> onCallRecord(QString callId, qint64 callerUid, qint64 calleeUid, std::optional<qint64> timestamp);
    QCoro::Task<void> onReadBatch(qint64 convId, QStringList msgIds) override;
    // Starts the message's countdown; at 0 the message is deleted.
    void burnAfterRead(MessageModel &message);
    bool isBurning(const QString &msgId) const { return m_burnTimers.contains(msgId); }
    // Deletes the burning messages whose time has passed (and schedules the others); run
    // when the signed-in user's conversations are loaded.
    void sweepBurnt();

    // ---- Upload states and view support ----
    // A finished upload is never undone: progress, failure and cancel reports change only a
    // message still being sent (progress not one already failed either).
    void updateUploadProgress(qint64 convId, const QString &msgId, double progress);
    // Finishes the message with its URL; false when it is gone (deleted, signed out): its
    // frame must not go out then.
    QCoro::Task<bool> replaceLocalFileUrl(qint64 convId, QString msgId, QString url, QString name, qint64 size,
                                          std::optional<qint64> burnSeconds = std::nullopt);
    void markUploadFail(qint64 convId, const QString &msgId);
    QCoro::Task<void> updateFileUploadStatus(qint64 convId, QString msgId);
    // Whether the message's upload has not finished yet (so a cancel still applies).
    bool isUploadPending(qint64 convId, const QString &msgId) const;
    // Where a received file is saved: Downloads/澄话/<safe base name>. Throws
    // std::runtime_error when the platform has no Downloads folder.
    static QString getLocalPath(const QString &fileName);
    static bool localFileExists(const QString &fileName);
    // The file name reduced to a plain base name ("file" when nothing is left).
    static QString safeFileName(const QString &fileName);
    QStringList getImageList(qint64 convId) const;
    // Remembers the file downloaded for a file message (MessageFiles) in its payload, in
    // memory and in its row; an empty path forgets it. False when the message is unknown.
    bool setMessageLocalPath(qint64 convId, const QString &msgId, const QString &path);
    std::shared_ptr<ChatScrollerPc> resetScrollerPc(qint64 convId);
    std::shared_ptr<ChatScrollerPc> scrollerPc(qint64 convId) const { return m_scrollersPc.value(convId); }
    // Pops the navigator back to its first page (the open chat is gone).
    void forcePopChatRoom();

    // ---- Message lists, paging and deletion ----
    // The stored list itself (an empty one when the conversation has none in memory).
    QList<MessageModel> getMessages(qint64 convId) const { return m_messages.value(convId); }
    QList<MessageModel> getMessagesSync(qint64 convId) const { return m_messages.value(convId); }
    bool hasMessageList(qint64 convId) const { return m_messages.contains(convId); }
    QCoro::Task<void> setMessages(qint64 convId, QList<MessageModel> page);
    QCoro::Task<void> prependMessages(qint64 convId, QList<MessageModel> older);
    QCoro::Task<bool> loadUntilSeqVisible(qint64 convId, qint64 localSeq, int maxLoad = 5);
    QCoro::Task<void> deleteMessage(qint64 convId, QString msgId);
    QCoro::Task<void> deleteLocalMessage(qint64 convId, QString msgId);
    // The deletions above: the conversation's summary shows the message now last (or none).
    QCoro::Task<void> deleteMessagesBatch(qint64 convId, QStringList msgIds);
    void clearMessages(qint64 convId);
    // Forgets the in-memory messages of every conversation, once the stored ones are gone:
    // an open chat then shows none. The conversations and their summaries stay.
    void clearAllMessageLists();
    // Deletes the conversation's stored messages (in slices, so a long history never holds
    // the window), then drops them from memory; the conversation itself stays. Messages
    // that arrive meanwhile are kept. Database errors reach the caller.
    QCoro::Task<void> clearHistory(qint64 convId);

signals:
    void changed();
    // Delivered after the emitting step has returned (queued).
    void chatEvent(const ChatEvent &event);

private:
    ChatStore();

    // chat_store.cpp
    int indexOfConv(qint64 convId) const;
    void _sort();
    void _sortChanged(int index); // after the row at index changed, the rest being in order
    void _scheduleConvNotify();
    void notifyNow();
    QCoro::Task<void> _updateConvFields(qint64 convId, QVariantMap fields);
    // Writes conversation columns to the database and the list (no badge refresh); false,
    // with the list unchanged, when the database refused them for good.
    bool writeConvFields(qint64 convId, const QVariantMap &fields);
    // The stored form of conversation fields (the time of the change added) and their
    // change in memory.
    static QVariantMap convFieldsRow(const QVariantMap &fields);
    void applyConvFields(qint64 convId, const QVariantMap &fields, const QVariantMap &row);
    QCoro::Task<void> _refreshTaskbarBadge();
    void emitEvent(ChatEvent event);
    // Puts the stored row in the list when it is not there yet.
    void adoptStoredRow(const Conversation &row);
    static qint64 me();
    static qint64 nowMs();
    // Runs a step nobody waits for; its failure is logged, not thrown.
    static QCoro::Task<void> detached(QCoro::Task<void> task);

    // Received frames take turns: in arrival order, and never more than one slice of
    // the event loop at a time, so that a burst cannot freeze the window. Awaiting a turn
    // gives false when the store was cleared meanwhile (the frame belongs to the last user).
    struct FrameTurn
    {
        ChatStore *store;
        quint64 epoch = 0;
        bool await_ready();
        void await_suspend(std::coroutine_handle<> handle);
        bool await_resume() const { return epoch == store->m_epoch; }
    };
    FrameTurn frameTurn() { return FrameTurn{this, m_epoch}; }
    friend class ChatStoreHold;
    void holdFrames() { ++m_frameHolds; }
    void releaseFrames();
    // A long handler's pause: when the slice is spent, it goes on first in the next one,
    // before any frame that came after it. False when the store was cleared meanwhile.
    struct SliceYield
    {
        ChatStore *store;
        quint64 epoch = 0;
        bool await_ready();
        void await_suspend(std::coroutine_handle<> handle);
        bool await_resume() const { return epoch == store->m_epoch; }
    };
    SliceYield yieldIfSpent() { return SliceYield{this, m_epoch}; }
    bool sliceSpent();
    QCoro::Task<void> inTurn(std::function<QCoro::Task<void>()> body);
    // A received payload and, for a long one, its stored text written on a worker (a 1 MB
    // text took longer than a frame on this thread) while the frames after it wait: they
    // wait as long as `hold` lives. `cleared` when the store was cleared meanwhile.
    struct PayloadWritten
    {
        Json payload;
        std::optional<QString> text;
        std::shared_ptr<ChatStoreHold> hold;
        bool cleared = false;
    };
    QCoro::Task<PayloadWritten> writePayload(Json payload);
    void scheduleTurns();

    // The frame handlers' bodies; the public entries wait for their turn first, holding
    // little more than the frame while they wait.
    QCoro::Task<void> applyMessage(Json data);
    QCoro::Task<void> applyGroupMessage(Json data);
    QCoro::Task<void> applySystemEvent(Json data);
    QCoro::Task<void> applySystemGlobal(Json data);
    QCoro::Task<void> applyReadBatch(qint64 convId, QStringList msgIds);

    // chat_store_messages.cpp
    QCoro::Task<void> _notifyIncoming(qint64 convId, qint64 fromUid, QString text, bool isGroup = false,
                                      bool isSystem = false);
    void appendToList(qint64 convId, const MessageModel &message, int keepNewest = 0);
    // UTF-16 units of payload a closed conversation keeps in memory (its newest message
    // always stays).
    static constexpr qsizetype kClosedListUnits = 1 << 20;
    // A payload this long makes a row slow to rewrite: its status is written on its own.
    static constexpr qsizetype kLongRowUnits = 64 * 1024;
    void boundClosedList(qint64 convId);
    bool listHolds(qint64 convId, const QString &msgId) const;
    // The echo of an own message moves it from "sending" or "failed" to "sent", in memory
    // and stored, never back from "read"; true when anything changed.
    bool markEchoed(qint64 convId, const QString &msgId);
    void armConfirmTimer(qint64 convId, const QString &msgId);
    // The message is long (an own long text, or one the list holds): a change of its status
    // writes the whole row again, which writeLongRow does on a worker's connection (kept
    // under `key` as `again` on a full disk).
    bool isLongRow(qint64 convId, const QString &msgId) const;
    // `summaryOf` (when not 0): the conversation whose summary follows once it is written.
    QCoro::Task<void> writeLongRow(QString key, QString sql, QVariantList args, std::function<void()> again,
                                   qint64 summaryOf = 0);
    // Own messages whose frame never left (sign-out or quit dropped the link's queue): failed.
    void failUnwritten();
    // Own messages the ending session leaves without an end: frames never written, echoes
    // that can no longer come, uploads it stops. Failed, stored, with their rows' summaries.
    void failStopped();
    // Stored own messages still "sending" from before this session (a killed process left
    // them; nothing carries them on): failed, read off this thread once per session.
    QCoro::Task<void> failStranded();
    // Marks the stored own messages failed (an upload's payload no longer uploading) and
    // their conversations' summaries after them.
    void failStored(const QStringList &msgIds);

    // chat_store_summary.cpp: a conversation's row shows its last message. Its preview,
    // type, status, sender and time are taken from that message here, after every change of
    // a message; no other path writes them. `gone`: removed messages the database may still
    // hold (a full disk holds the deletion); `extra`: columns written with them (unread).
    void syncSummary(qint64 convId, const QSet<QString> &gone = {}, const QVariantMap &extra = {});
    struct LastMessage
    {
        MessageModel message;
        bool payloadLeft = false; // a long payload not read
    };
    std::optional<LastMessage> lastMessageOf(qint64 convId, const QSet<QString> &gone) const;
    // Long payloads' previews (computed where the payload was at hand), by message id.
    void rememberPreview(const QString &msgId, const QString &preview);
    QCoro::Task<void> previewLater(qint64 convId, QString msgId);

    // chat_store_notices.cpp: the peer uid (0 in a group) of the conversation a "SYSTEM"
    // notice names, or nullopt when it may not touch it: not the signed-in user's one-to-one
    // conversation, an actor who is neither of its two users, a group we do not know, a
    // stored conversation of the other type, or the notice conversation.
    // The end of a burn countdown: the message goes from memory and the database.
    void burnOut(qint64 convId, const QString &msgId);
    std::optional<qint64> noticePeer(qint64 convId, bool group, std::optional<qint64> actor) const;

    // chat_store_uploads.cpp
    enum class UploadChange { Progress, Done, Failed };
    // The message with its payload (and status) changed; nullopt when the payload is not an object.
    static std::optional<MessageModel> withUpload(const MessageModel &m, UploadChange change, double progress,
                                                  const QString &url, const QString &name, qint64 size,
                                                  std::optional<qint64> burn);
    std::optional<MessageModel> patchUpload(qint64 convId, const QString &msgId, UploadChange change, double progress,
                                            const QString &url = {}, const QString &name = {}, qint64 size = 0,
                                            std::optional<qint64> burn = std::nullopt);
    std::optional<MessageModel> patchStoredUpload(qint64 convId, const QString &msgId, UploadChange change,
                                                  double progress, const QString &url, const QString &name,
                                                  qint64 size, std::optional<qint64> burn);

    // chat_store_paging.cpp
    bool removeFromList(qint64 convId, const QSet<QString> &msgIds);
    // The row shows no last message.
    void clearSummary(qint64 convId);
    void stopTransfers(const QSet<QString> &msgIds);

    // chat_store_unsaved.cpp: the store's writes while the disk is full. What was kept
    // is written in its order (UnsavedWrites) before any later write of the store, which
    // is kept too until then; memory shows all of it meanwhile.
    static QString convKey(qint64 convId);
    // What became of a write: done now, kept to be done later, or refused for good (the
    // database would never take it, e.g. a missing table or a broken constraint).
    enum class WriteOutcome { Written, Kept, Refused };
    // Runs `write`, or keeps it under `key` when writes are waiting or the disk is full.
    WriteOutcome writeOrKeep(const QString &key, std::function<void()> write);
    // A write of the conversation's row; when it cannot be done now, the row is written
    // later as memory holds it then.
    WriteOutcome writeConv(qint64 convId, const std::function<void()> &write);
    // The conversation's row as memory holds it; when it is not listed, a new row for
    // `peerUid` (0: a group) unless it is stored already or no peer is given.
    void writeConvRow(qint64 convId, std::optional<qint64> peerUid);
    static Conversation newConvRow(qint64 convId, qint64 peerUid);
    // Stores an arriving message (and its conversation's row); when it cannot be stored
    // now it is kept and written later, as memory holds it then. The stored copy, without
    // a local sequence while it waits.
    MessageModel storeMessage(const MessageModel &message, qint64 peerUid);
    void noteUnsaved(const QString &msgId);
    std::optional<MessageModel> heldMessage(qint64 convId, const QString &msgId) const;
    bool isUnsaved(const QString &msgId) const { return m_unsavedIds.contains(msgId); }
    // Deletes stored messages (those waiting to be written are no longer written); of the
    // conversation only, unless `byIdOnly` (one message, by its id).
    void forgetStored(qint64 convId, const QSet<QString> &msgIds, bool byIdOnly);
    // Once the kept writes are in: the messages take their stored sequence.
    void adoptWrittenSeqs();

    // chat_store_recover.cpp
    QCoro::Task<void> recoverHeld(qint64 uid);
    // The messages of one file, in slices; how many went in, nullopt when it stopped short.
    QCoro::Task<std::optional<int>> storeRecovered(QList<unsavedspill::Kept> kept, qint64 uid, quint64 epoch);
    // One message's checks and its conversation's row: false when it is not to be stored.
    bool prepareRecovered(const unsavedspill::Kept &kept, QHash<qint64, bool> &allowed);
    void summarizeRecovered(const MessageModel &message, qint64 uid);
    // The list takes these conversations' summaries as stored.
    void followStoredRows(const QSet<qint64> &convIds);
    static Conversation systemConvRow(const QString &lastMsg, qint64 time);

    QList<Conversation> m_conversations;
    QHash<qint64, QList<MessageModel>> m_messages;
    QHash<qint64, qint64> m_unreadCounts;
    qint64 m_activeConvId = 0;
    bool m_isConnecting = false;
    bool m_isConnected = false;
    QHash<qint64, std::shared_ptr<ChatScrollerPc>> m_scrollersPc;
    QHash<QString, QByteArray> m_localImageBytes;
    QTimer m_notifyTimer;
    bool m_notifyPending = false;
    ChatStoreTimings m_timings;
    // Own messages being stored by addLocalMessage, and those whose echo came meanwhile.
    QHash<QString, qint64> m_localPending;
    QSet<QString> m_earlyEchoes;
    // Own messages stored as sending whose frame has not left yet, with their conversation.
    QHash<QString, qint64> m_unwritten;
    QFuture<void> m_lastOutgoing; // the last place taken
    QSet<QString> m_longOwn; // own long texts stored this session (a closed list may drop them)
    QHash<QString, QString> m_longPreviews;
    QSet<QString> m_previewsReading;
    // Own messages whose echo is awaited, with their conversation.
    QHash<QString, qint64> m_confirming;
    std::optional<quint64> m_strandedEpoch; // the session whose stranded messages were failed
    qint64 m_sessionStartMs = 0; // when the store last started empty
    QHash<QString, QTimer *> m_burnTimers;
    QSet<QString> m_unsavedIds; // messages shown but not stored yet
    QList<std::coroutine_handle<>> m_turnWaiters;
    bool m_turnsScheduled = false;
    int m_frameHolds = 0;
    quint64 m_epoch = 0;
    std::optional<quint64> m_recoveryEpoch; // the session whose held messages are being stored
    quint64 m_keptSeq = 0;
};
