#include "features_desktop/chat/reply_jump_system_pc.h"

#include "core/db/message_dao.h"
#include "core/store/chat_scroller_pc.h"
#include "core/store/chat_store.h"

#include <QCoroTimer>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>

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
    if (s == m_state)
        return;
    m_state = s;
    emit jumpStateChanged(s);
}

void ReplyJumpSystemPC::setHighlight(std::optional<qint64> seq)
{
    if (seq == m_highlight)
        return;
    m_highlight = seq;
    emit highlightSeqChanged(seq);
}

void ReplyJumpSystemPC::initConv(qint64 convId)
{
    auto &self = instance();
    if (self.m_conv == convId)
        return;
    self.m_conv = convId;
    self.setState(JumpState::Idle);
    self.setHighlight(std::nullopt);
}

int ReplyJumpSystemPC::indexOfSeq(qint64 convId, qint64 seq)
{
    const QList<MessageModel> list = ChatStore::instance().getMessagesSync(convId);
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].localSeq.value_or(list[i].timestamp) == seq)
            return i;
    }
    return -1;
}

QCoro::Task<bool> ReplyJumpSystemPC::scrollAndFlash(ChatScrollerPc *scrollerRaw, qint64 convId, int index, qint64 seq)
{
    auto &self = instance();
    QPointer<ChatScrollerPc> scroller(scrollerRaw);
    for (int waits = 0; scroller && !scroller->hasClients() && waits < 12; ++waits) {
        auto wait = QCoro::sleepFor(std::chrono::milliseconds(self.m_attachPollMs));
        co_await std::move(wait);
    }
    if (!scroller || !scroller->hasClients()) {
        self.setState(JumpState::Error);
        co_return false;
    }
    ScrollListController *controller = scroller->controller();
    struct AnimWait
    {
        QTimer timer;
        bool ok = false;
        bool finished = false;
    };
    auto wait = std::make_shared<AnimWait>();
    wait->timer.setSingleShot(true);
    // An animation that never reports (its list went away) counts as failed.
    wait->timer.start(JumpAnimMs + 500);
    controller->animateToIndex(index, TopInsetPx, JumpAnimMs, [wait](bool result) {
        wait->ok = result;
        wait->finished = true;
        wait->timer.start(0);
    });
    if (!wait->finished) {
        auto waiting = qCoro(&wait->timer).waitForTimeout();
        co_await std::move(waiting);
    }
    const bool animated = wait->ok;
    if (!animated && (!scroller || !scroller->hasClients() || !scroller->controller()->jumpToIndex(index, TopInsetPx))) {
        self.setState(JumpState::Error);
        co_return false;
    }
    self.setHighlight(seq);
    QTimer::singleShot(HighlightMs, &self, [convId, seq] {
        auto &s = instance();
        // A newer jump or a conversation switch is left alone.
        if (s.m_conv == convId && s.m_highlight == seq)
            s.setHighlight(std::nullopt);
    });
    self.setState(JumpState::Completed);
    co_return true;
}

QCoro::Task<bool> ReplyJumpSystemPC::jumpToMsgId(ChatScrollerPc *scroller, qint64 convId, QString msgId)
{
    initConv(convId);
    instance().setState(JumpState::Jumping);
    const QList<MessageModel> list = ChatStore::instance().getMessagesSync(convId);
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].msgId == msgId) {
            auto jump = scrollAndFlash(scroller, convId, i, list[i].localSeq.value_or(list[i].timestamp));
            const bool moved = co_await std::move(jump);
            co_return moved;
        }
    }
    std::optional<qint64> seq;
    try {
        seq = MessageDAO().findLocalSeqByMsgId(convId, msgId);
    } catch (const std::exception &e) {
        qWarning() << "❌ reply jump lookup:" << e.what();
    }
    if (!seq) {
        instance().setState(JumpState::Error);
        co_return false;
    }
    const qint64 target = *seq;
    auto load = ChatStore::instance().loadUntilSeqVisible(convId, target, 30);
    const bool found = co_await std::move(load);
    const int index = found ? indexOfSeq(convId, target) : -1;
    if (index < 0) {
        instance().setState(JumpState::Error);
        co_return false;
    }
    const QList<MessageModel> now = ChatStore::instance().getMessagesSync(convId);
    auto jump = scrollAndFlash(scroller, convId, index, now[index].localSeq.value_or(now[index].timestamp));
    const bool moved = co_await std::move(jump);
    co_return moved;
}

QCoro::Task<bool> ReplyJumpSystemPC::jumpToSeq(ChatScrollerPc *scroller, qint64 convId, qint64 localSeq)
{
    initConv(convId);
    instance().setState(JumpState::Jumping);
    auto load = ChatStore::instance().loadUntilSeqVisible(convId, localSeq);
    const bool found = co_await std::move(load);
    const int index = found ? indexOfSeq(convId, localSeq) : -1;
    if (index < 0) {
        instance().setState(JumpState::Error);
        co_return false;
    }
    auto jump = scrollAndFlash(scroller, convId, index, localSeq);
    const bool moved = co_await std::move(jump);
    co_return moved;
}
