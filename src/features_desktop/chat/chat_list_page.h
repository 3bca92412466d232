#pragma once
#include <QWidget>
#include <functional>

// The desktop conversation list of the second column, under the search header.
class ChatListPage : public QWidget
{
    Q_OBJECT
public:
    using OpenConversation = std::function<void(qint64 convId, bool isGroup, qint64 targetId)>;
    explicit ChatListPage(OpenConversation onOpenConversation, QWidget *parent = nullptr);

private:
    OpenConversation m_onOpenConversation;
};
