#pragma once
#include <QObject>

// The scroll state of one conversation's desktop message list. The chat store only creates
// it; the desktop chat pane drives it and reads its two flags (both true at first).
class ChatScrollerPc : public QObject
{
    Q_OBJECT
public:
    ChatScrollerPc() = default;

    bool isAtBottom() const { return m_atBottom; }
    bool isNearBottom() const { return m_nearBottom; }
    void setAtBottom(bool v)
    {
        if (v == m_atBottom)
            return;
        m_atBottom = v;
        emit atBottomChanged(v);
    }
    void setNearBottom(bool v)
    {
        if (v == m_nearBottom)
            return;
        m_nearBottom = v;
        emit nearBottomChanged(v);
    }

signals:
    void atBottomChanged(bool atBottom);
    void nearBottomChanged(bool nearBottom);

private:
    bool m_atBottom = true;
    bool m_nearBottom = true;
};
