#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

class ChatScrollerBase;

// Brings one message of a conversation into view (a tapped quote, a picked search result),
// loading older history from the database when it is not in memory, and publishes its key
// for 700 ms so its row flashes. One process-wide value serves both interfaces: the mobile
// rows and the desktop list listen to highlightSeqChanged.
//
// A message's key is its localSeq, or its timestamp when it has none. A jump in another
// conversation clears a pending highlight at once; the 700 ms clear of a jump removes only
// its own key, so a newer jump keeps its flash.
class ReplyJumpSystem : public QObject
{
    Q_OBJECT
public:
    static constexpr int HighlightMs = 700;
    static constexpr int JumpAnimMs = 220;
    static constexpr int TopInsetPx = 80;
    // Pages of 100 older messages a quoted reply may load to reach its message.
    static constexpr int QuoteMaxLoad = 30;

    static ReplyJumpSystem &instance();

    static std::optional<qint64> highlightSeq() { return instance().m_highlight; }
    static std::optional<qint64> currentConv() { return instance().m_conv; }

    // Makes `convId` the conversation of the highlight; another one clears it. True when
    // the conversation changed.
    static bool initConv(qint64 convId);
    // The message by id: memory first, else its stored localSeq and up to QuoteMaxLoad pages.
    // True when the view moved to it.
    static QCoro::Task<bool> jumpToMsgId(qint64 convId, QString msgId, ChatScrollerBase *scroller);
    // The message by localSeq, loading up to `maxLoad` pages; the key is the given localSeq.
    static QCoro::Task<bool> jumpToSeq(qint64 convId, qint64 localSeq, ChatScrollerBase *scroller, int maxLoad);

    // Waits between looks for a list that is not laid out yet (tests shorten it).
    static void setAttachPollMs(int ms) { instance().m_attachPollMs = ms; }

signals:
    void highlightSeqChanged(std::optional<qint64> seq);

private:
    ReplyJumpSystem() = default;
    void setHighlight(std::optional<qint64> seq);
    static int indexOfSeq(qint64 convId, qint64 seq);
    // Waits for the list, scrolls the row of `seq` 80 px under the top of the view (where it
    // is when the scroll ends) and flashes it.
    static QCoro::Task<bool> scrollAndFlash(ChatScrollerBase *scroller, qint64 convId, qint64 seq);

    std::optional<qint64> m_highlight;
    std::optional<qint64> m_conv;
    int m_attachPollMs = 16;
};
