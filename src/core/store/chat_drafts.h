#pragma once
// What the user wrote in a chat and has not sent, per conversation: the text, its mentions and
// the message it quotes. Kept in memory only while the user is signed in (nothing is written
// or sent) from when the chat's input closes or turns to another conversation until it shows
// this one again; sign-out forgets every draft.
#include "core/models/mention_tracker.h"
#include "core/models/message_model.h"

#include <QHash>
#include <QObject>
#include <optional>

struct ChatDraft
{
    QString text; // as typed, line breaks as "\n"
    QList<MentionRange> mentions; // positions in `text`
    std::optional<MessageModel> quote;
    // Texts still on their way out when the input left (positions in `text`, the send's
    // ticket as userId): once one went, it is taken out.
    QList<MentionRange> sending;

    bool isEmpty() const { return text.isEmpty() && !quote && sending.isEmpty(); }
};

class ChatDrafts : public QObject
{
    Q_OBJECT
public:
    static ChatDrafts &instance();

    // Keeps the draft of a conversation the user `owner` wrote in (an empty one forgets the
    // conversation's); nothing when that user is no longer the one signed in.
    void put(qint64 convId, ChatDraft draft, qint64 owner);
    // The conversation's draft, handed over: it is no longer kept here.
    ChatDraft take(qint64 convId);
    bool has(qint64 convId) const { return m_drafts.contains(convId); }

    // A send begun in a conversation's input ended after the input left that conversation:
    // once `sent`, its text (and the quote it answered) leaves the draft kept here, else the
    // input that shows the conversation now hears of it.
    void sendEnded(qint64 convId, qint64 ticket, bool sent, std::optional<QString> quotedId);

    void clear();

signals:
    void sendEndedInInput(qint64 convId, qint64 ticket, bool sent, std::optional<QString> quotedId);

private:
    ChatDrafts() = default;

    QHash<qint64, ChatDraft> m_drafts;
    qint64 m_owner = 0;
};
