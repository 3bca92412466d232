#pragma once
#include <QCoro/QCoroTask>

class QWidget;

// The desktop friend-detail dialog of one user; completes when it closes.
class FriendDetailDrawer
{
public:
    static QCoro::Task<void> show(QWidget *context, qint64 userId);
};
