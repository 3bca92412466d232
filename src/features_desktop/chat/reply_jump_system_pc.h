#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

class ChatScrollerPc;

// Scrolls the desktop message list to one message (a quoted reply, a search result),
// loading older history when needed, and flashes its row by publishing its sequence key
// for 700 ms. One shared state: a conversation switch resets it.
class ReplyJumpSystemPC : public QObject
{
    Q_OBJECT
public:
    enum class JumpState { Idle, Jumping, Completed, Error };
    Q_ENUM(JumpState)

    static constexpr int HighlightMs = 700;
    static constexpr int JumpAnimMs = 220;
    static constexpr int TopInsetPx = 80;

    // The notifier rows and tests listen to.
    static ReplyJumpSystemPC &instance();

    static JumpState jumpState() { return instance().m_state; }
    static QString jumpStateText(JumpState s);
    static std::optional<qint64> highlightSeq() { return instance().m_highlight; }

    static void initConv(qint64 convId);
    static QCoro::Task<bool> jumpToMsgId(ChatScrollerPc *scroller, qint64 convId, QString msgId);
    static QCoro::Task<bool> jumpToSeq(ChatScrollerPc *scroller, qint64 convId, qint64 localSeq);
    // Waits between looks for a list that is not laid out yet (tests shorten it).
    static void setAttachPollMs(int ms) { instance().m_attachPollMs = ms; }

signals:
    void jumpStateChanged(ReplyJumpSystemPC::JumpState state);
    void highlightSeqChanged(std::optional<qint64> seq);

private:
    ReplyJumpSystemPC() = default;
    void setState(JumpState s);
    void setHighlight(std::optional<qint64> seq);
    static int indexOfSeq(qint64 convId, qint64 seq);
    static QCoro::Task<bool> scrollAndFlash(ChatScrollerPc *scroller, qint64 convId, int index, qint64 seq);

    JumpState m_state = JumpState::Idle;
    std::optional<qint64> m_highlight;
    std::optional<qint64> m_conv;
    int m_attachPollMs = 16;
};
