#pragma once
#include "core/store/reply_jump_system.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

class ChatScrollerPc;

// The desktop pane's face of the shared ReplyJumpSystem: the same jumps and the one
// highlight, plus the state of the last jump that the pane shows. A quoted reply may load
// up to 30 pages of older messages, a search result 5.
class ReplyJumpSystemPC : public QObject
{
    Q_OBJECT
public:
    enum class JumpState { Idle, Jumping, Completed, Error };
    Q_ENUM(JumpState)

    static constexpr int HighlightMs = ReplyJumpSystem::HighlightMs;
    static constexpr int JumpAnimMs = ReplyJumpSystem::JumpAnimMs;
    static constexpr int TopInsetPx = ReplyJumpSystem::TopInsetPx;
    static constexpr int SearchMaxLoad = 5;

    // The notifier rows and tests listen to (it repeats the shared highlight).
    static ReplyJumpSystemPC &instance();

    static JumpState jumpState() { return instance().m_state; }
    static QString jumpStateText(JumpState s);
    static std::optional<qint64> highlightSeq() { return ReplyJumpSystem::highlightSeq(); }

    static void initConv(qint64 convId);
    static QCoro::Task<bool> jumpToMsgId(ChatScrollerPc *scroller, qint64 convId, QString msgId);
    static QCoro::Task<bool> jumpToSeq(ChatScrollerPc *scroller, qint64 convId, qint64 localSeq);
    static void setAttachPollMs(int ms) { ReplyJumpSystem::setAttachPollMs(ms); }

signals:
    void jumpStateChanged(ReplyJumpSystemPC::JumpState state);
    void highlightSeqChanged(std::optional<qint64> seq);

private:
    ReplyJumpSystemPC();
    void setState(JumpState s);
    static QCoro::Task<bool> tracked(QCoro::Task<bool> jump);

    JumpState m_state = JumpState::Idle;
};
