#include "core/store/reply_jump_system.h"

#include "utils/turns.h"

#include "core/db/message_dao.h"
#include "core/store/chat_scroller_base.h"
#include "core/store/chat_store.h"

#include <QCoroTimer>
#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>

namespace {

qint64 keyOf(const MessageModel &m)
{
    return m.localSeq.value_or(m.timestamp);
}

// The scroller's lists ask for no page of their own while a jump runs.
class JumpUnderWay
{
public:
    explicit JumpUnderWay(ChatScrollerBase *scroller) : m_scroller(scroller)
    {
        if (m_scroller)
            m_scroller->beginJump();
    }
    ~JumpUnderWay()
    {
        if (m_scroller)
            m_scroller->endJump();
    }
    JumpUnderWay(const JumpUnderWay &) = delete;
    JumpUnderWay &operator=(const JumpUnderWay &) = delete;

private:
    QPointer<ChatScrollerBase> m_scroller;
};

} // namespace

ReplyJumpSystem &ReplyJumpSystem::instance()
{
    static ReplyJumpSystem *self = new ReplyJumpSystem();
    return *self;
}

void ReplyJumpSystem::setHighlight(std::optional<qint64> seq)
{
    if (seq == m_highlight)
        return;
    m_highlight = seq;
    emit highlightSeqChanged(seq);
}

bool ReplyJumpSystem::initConv(qint64 convId)
{
    auto &self = instance();
    if (self.m_conv == convId)
        return false;
    self.m_conv = convId;
    self.setHighlight(std::nullopt);
    return true;
}

int ReplyJumpSystem::indexOfSeq(qint64 convId, qint64 seq)
{
    const QList<MessageModel> list = ChatStore::instance().getMessagesSync(convId);
    for (int i = 0; i < list.size(); ++i) {
        if (keyOf(list[i]) == seq)
            return i;
    }
    return -1;
}

QCoro::Task<bool> ReplyJumpSystem::scrollAndFlash(ChatScrollerBase *scrollerRaw, qint64 convId, qint64 seq)
{
    auto &self = instance();
    QPointer<ChatScrollerBase> scroller(scrollerRaw);
    for (int waits = 0; scroller && !scroller->hasClients() && waits < 12; ++waits) {
        auto wait = turns::after(std::chrono::milliseconds(self.m_attachPollMs));
        if (!co_await std::move(wait))
            co_return false;
    }
    const int index = indexOfSeq(convId, seq);
    if (!scroller || !scroller->hasClients() || index < 0)
        co_return false;
    struct AnimWait
    {
        QTimer timer;
        bool finished = false;
    };
    auto wait = std::make_shared<AnimWait>();
    wait->timer.setSingleShot(true);
    // An animation that never reports (its list went away) counts as ended.
    wait->timer.start(JumpAnimMs + 500);
    scroller->controller()->animateToIndex(index, TopInsetPx, JumpAnimMs, [wait](bool) {
        wait->finished = true;
        wait->timer.start(0);
    });
    if (!wait->finished) {
        auto waiting = qCoro(&wait->timer).waitForTimeout();
        co_await std::move(waiting);
    }
    // Where the message is now decides, not where it was when the view set off: rows may
    // have come in above it meanwhile (a page the list had asked for before the jump), and
    // the list's restore after such a page stops an animation half-way. A view that got
    // there stays put; any other goes there at once.
    const int now = indexOfSeq(convId, seq);
    if (now < 0 || !scroller || !scroller->hasClients() || !scroller->controller()->jumpToIndex(now, TopInsetPx))
        co_return false;
    self.setHighlight(seq);
    QTimer::singleShot(HighlightMs, &self, [convId, seq] {
        auto &s = instance();
        // A newer jump or another conversation is left alone.
        if (s.m_conv == convId && s.m_highlight == seq)
            s.setHighlight(std::nullopt);
    });
    co_return true;
}

QCoro::Task<bool> ReplyJumpSystem::jumpToMsgId(qint64 convId, QString msgId, ChatScrollerBase *scroller)
{
    initConv(convId);
    QPointer<ChatScrollerBase> guard(scroller);
    const JumpUnderWay underWay(scroller);
    const QList<MessageModel> list = ChatStore::instance().getMessagesSync(convId);
    for (const MessageModel &m : list) {
        if (m.msgId == msgId) {
            auto jump = scrollAndFlash(scroller, convId, keyOf(m));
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
    if (!seq)
        co_return false;
    auto load = ChatStore::instance().loadUntilSeqVisible(convId, *seq, QuoteMaxLoad);
    const bool found = co_await std::move(load);
    const int index = found ? indexOfSeq(convId, *seq) : -1;
    if (index < 0 || !guard)
        co_return false;
    // The key of the message found there, as the rows see it.
    const QList<MessageModel> now = ChatStore::instance().getMessagesSync(convId);
    auto jump = scrollAndFlash(guard.data(), convId, keyOf(now[index]));
    const bool moved = co_await std::move(jump);
    co_return moved;
}

QCoro::Task<bool> ReplyJumpSystem::jumpToSeq(qint64 convId, qint64 localSeq, ChatScrollerBase *scroller, int maxLoad)
{
    initConv(convId);
    QPointer<ChatScrollerBase> guard(scroller);
    const JumpUnderWay underWay(scroller);
    auto load = ChatStore::instance().loadUntilSeqVisible(convId, localSeq, maxLoad);
    const bool found = co_await std::move(load);
    const int index = found ? indexOfSeq(convId, localSeq) : -1;
    if (index < 0 || !guard)
        co_return false;
    auto jump = scrollAndFlash(guard.data(), convId, localSeq);
    const bool moved = co_await std::move(jump);
    co_return moved;
}
