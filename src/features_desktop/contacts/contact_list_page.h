#pragma once
#include <QWidget>
#include <functional>

// The desktop contacts page of the second column, under the search header.
class ContactListPage : public QWidget
{
    Q_OBJECT
public:
    using OpenChat = std::function<void(qint64 uid)>;
    explicit ContactListPage(OpenChat onOpenChat, QWidget *parent = nullptr);

private:
    OpenChat m_onOpenChat;
};
