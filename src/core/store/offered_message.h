#pragma once
// An action offered for a message (a menu, the forward sheet, the multi-select bar, the reply
// strip, a viewer, a confirmation) holds the message's id and finds the message in the chat
// store when it acts: one recalled, deleted or burnt since the offer was made is gone, and
// the action does nothing with it. An offer that stays on screen follows its messages with an
// OfferWatch and closes itself when they go.
#include "core/models/message_model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace offered {

enum class State {
    There,
    Recalled, // its place holds the recall's notice line
    Gone,     // deleted or burnt
};

struct Found
{
    State state = State::Gone;
    std::optional<MessageModel> message; // as the store holds it now, when there
};

// The message as the store holds it now: as the conversation's messages in memory hold it,
// else as its stored row (a message older than those loaded).
Found find(qint64 convId, const QString &msgId);
// The messages of `msgIds` still there, in the order the conversation holds them.
QList<MessageModel> stillThere(qint64 convId, const QStringList &msgIds);
// What the user is told when an action he asked for finds its message gone.
QString goneText(State state);

} // namespace offered

// Follows the messages of an offer: each that is recalled, deleted or burnt is told once, and
// `allGone` once none is left. It looks on each change of the chat store, and once soon after
// it is made (a message recalled already). An id the store does not hold when the watch is
// made is not followed.
class OfferWatch : public QObject
{
    Q_OBJECT
public:
    OfferWatch(qint64 convId, QStringList msgIds, QObject *parent);

    // Runs `onGone` once, after `owner`'s offer lost all of its messages, unless `owner` went
    // first. The watch is the owner's child.
    static OfferWatch *whenGone(QObject *owner, qint64 convId, QStringList msgIds,
                                std::function<void(offered::State)> onGone);

    qint64 convId() const { return m_convId; }
    // Checks now, without waiting for the store's next change; true once all have gone.
    bool check();

signals:
    void gone(const QString &msgId, offered::State state);
    void allGone(offered::State last);

private:
    qint64 m_convId;
    QStringList m_left;
    bool m_done = false;
    bool m_lost = false; // all that was followed went
};

// The quote of an input's reply strip, followed while it shows: the strip closes when its
// message goes, and a send that comes before the store told it finds out here.
class QuoteFollow
{
public:
    // Follows `message` for `owner` (none: nothing any more); `onGone` closes the strip.
    void follow(QObject *owner, const std::optional<MessageModel> &message, std::function<void()> onGone);
    // Looks now: why the quote went (its strip closed then), or nothing while it is there.
    std::optional<offered::State> goneNow();

private:
    QPointer<OfferWatch> m_watch;
    qint64 m_convId = 0;
    QString m_msgId;
};
