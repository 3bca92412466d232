#pragma once
#include <QWidget>
#include <functional>

// The desktop groups page of the second column, under the search header.
class GroupListPage : public QWidget
{
    Q_OBJECT
public:
    using OpenGroup = std::function<void(qint64 groupId)>;
    explicit GroupListPage(OpenGroup onOpenGroup, QWidget *parent = nullptr);

private:
    OpenGroup m_onOpenGroup;
};
