#pragma once
// Ids of the messages this client creates: ((ms & (2^41-1)) << 22) | ((uid & 1023) << 12) | seq.
// Header-only; the chat store, the senders and forwarding make their ids here.
#include <QDateTime>
#include <QString>
#include <functional>

class MsgIdGenerator
{
public:
    using Clock = std::function<qint64()>;

    // A new id as decimal text; `uid` is the signed-in user's id.
    static QString generate(qint64 uid)
    {
        State &s = state();
        qint64 now = s.clock ? s.clock() : QDateTime::currentMSecsSinceEpoch();
        // A clock that went back would repeat ids already handed out (and a stored message
        // with a repeated id is replaced): keep counting in the last millisecond instead.
        if (now < s.lastMs)
            now = s.lastMs;
        if (now == s.lastMs) {
            s.seq = (s.seq + 1) & 4095;
            if (s.seq == 0) {
                // 4096 ids in this millisecond: wait for the next one. Behind a clock that
                // went back, take the next millisecond at once rather than block.
                do
                    now = s.clock ? s.clock() : QDateTime::currentMSecsSinceEpoch();
                while (now == s.lastMs);
                if (now < s.lastMs)
                    now = s.lastMs + 1;
            }
        } else {
            s.seq = 0;
        }
        s.lastMs = now;
        const quint64 id = ((quint64(now) & ((quint64(1) << 41) - 1)) << 22) | ((quint64(uid) & 1023) << 12) | quint64(s.seq);
        return QString::number(id);
    }

    // Tests drive the clock; an empty function restores the system clock and resets the state.
    static void setClockForTests(Clock clock)
    {
        State &s = state();
        s = State{};
        s.clock = std::move(clock);
    }

private:
    struct State
    {
        qint64 lastMs = 0;
        qint64 seq = 0;
        Clock clock;
    };
    static State &state()
    {
        static State s;
        return s;
    }
};
