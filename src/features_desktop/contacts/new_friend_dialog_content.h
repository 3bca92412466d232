#pragma once
#include <QWidget>

// The body of the new-friends popup: received friend requests.
class NewFriendDialogContent : public QWidget
{
    Q_OBJECT
public:
    explicit NewFriendDialogContent(QWidget *parent = nullptr);
};
