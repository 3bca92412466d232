#pragma once
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

class QWidget;

// The layers the desktop shell opens from its own controls: the contacts' fixed rows, the
// conversation list's notice row, the "+" menu and the profile menu. Those controls open them
// through here, so this list is the program's own: whatever walks it meets every one of them.
namespace desktoplayers {

enum class Id { NewFriends, BlockList, SystemNotices, CreateGroup, AddFriend, MyQrCode, NotifySettings };

struct Layer
{
    Id id;
    QString name;
};

const QList<Layer> &all();
// Opens the layer over the window that shows `context`; done when it closed.
QCoro::Task<void> open(Id id, QWidget *context);

} // namespace desktoplayers
