#pragma once
#include <QWidget>

// The chat pane of one conversation.
class ChatDesktopPage : public QWidget
{
    Q_OBJECT
public:
    ChatDesktopPage(qint64 convId, qint64 targetId, bool isGroup, QWidget *parent = nullptr);

    qint64 convId() const { return m_convId; }
    qint64 targetId() const { return m_targetId; }
    bool isGroup() const { return m_isGroup; }

private:
    qint64 m_convId;
    qint64 m_targetId;
    bool m_isGroup;
};
