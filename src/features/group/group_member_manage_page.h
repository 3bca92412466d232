#pragma once
// The mobile page that invites friends into a group (mode "add") or removes members from it
// (any other mode): candidates under their letters, several ticked, one request, then the
// stored group is refreshed and the page closes with true.
#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

class MemberManageController;

namespace mobile {

class BarActionButton;
class PickRows;

class GroupMemberManagePage : public QWidget
{
    Q_OBJECT
public:
    GroupMemberManagePage(qint64 groupId, QString mode, QWidget *parent = nullptr);

    MemberManageController *controller() const { return m_controller; }
    PickRows *list() const { return m_list; }
    BarActionButton *doneButton() const { return m_done; }
    // "完成": closes the page with true once the request went through and the group is stored again.
    QCoro::Task<void> confirm();

private:
    void sync();

    MemberManageController *m_controller;
    PickRows *m_list;
    BarActionButton *m_done;
};

} // namespace mobile
