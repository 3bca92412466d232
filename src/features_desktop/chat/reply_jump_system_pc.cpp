/*
 * Runs the shared jumps for the desktop pane and records how the last one ended. Both jump methods
 * call initConv first, then hand the shared task to tracked, which moves the state through Jumping
 * to Completed or Error. State changes and the repeated highlight go out as signals of one
 * instance.
 */
#include "features_desktop/chat/reply_jump_system_pc.h"

#include "core/store/chat_scroller_pc.h"

ReplyJumpSystemPC::ReplyJumpSystemPC()
{
    connect(&ReplyJumpSystem::instance(), &ReplyJumpSystem::highlightSeqChanged, this,
            &ReplyJumpSystemPC::highlightSeqChanged);
}

ReplyJumpSystemPC &ReplyJumpSystemPC::instance()
{
    static ReplyJumpSystemPC *self = new ReplyJumpSystemPC();
    return *self;
}

QString ReplyJumpSystemPC::jumpStateText(JumpState s)
{
    switch (s) {
    case JumpState::Idle:
        return QStringLiteral("JumpState.idle");
    case JumpState::Jumping:
        return QStringLiteral("JumpState.jumping");
    case JumpState::Completed:
        return QStringLiteral("JumpState.completed");
    case JumpState::Error:
        break;
    }
    return QStringLiteral("JumpState.error");
}

void ReplyJumpSystemPC::setState(JumpState s)
{
    // A jump begun while another still runs finds Jumping already set and emits nothing.
    if (s == m_state)
        return;
    m_state = s;
    emit jumpStateChanged(s);
}

void ReplyJumpSystemPC::initConv(qint64 convId)
{
    if (ReplyJumpSystem::initConv(convId))
        instance().setState(JumpState::Idle);
}

QCoro::Task<bool> ReplyJumpSystemPC::tracked(QCoro::Task<bool> jump)
{
    // QCoro tasks start eagerly, so the jump has already run to its first suspension when Jumping
    // is announced.
    instance().setState(JumpState::Jumping);
    const bool moved = co_await std::move(jump);
    instance().setState(moved ? JumpState::Completed : JumpState::Error);
    co_return moved;
}

QCoro::Task<bool> ReplyJumpSystemPC::jumpToMsgId(ChatScrollerPc *scroller, qint64 convId, QString msgId)
{
    initConv(convId);
    return tracked(ReplyJumpSystem::jumpToMsgId(convId, std::move(msgId), scroller));
}

QCoro::Task<bool> ReplyJumpSystemPC::jumpToSeq(ChatScrollerPc *scroller, qint64 convId, qint64 localSeq)
{
    initConv(convId);
    return tracked(ReplyJumpSystem::jumpToSeq(convId, localSeq, scroller, SearchMaxLoad));
}
