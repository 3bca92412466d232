#pragma once
// How the group information page opens the group pages: each waits for the page to close
// and, for the member pages, refreshes the group from the server after a true result.
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace mobile::grouppages {

// "add" invites friends, any other mode removes members; true when the page closed with true
// (the group's refresh is then under way).
QCoro::Task<bool> manageMembers(QWidget *context, qint64 groupId, QString mode);
// The "群管理" page with the group record the caller holds (or an empty one).
QCoro::Task<void> manage(QWidget *context, qint64 groupId, Json record = Json::object());

} // namespace mobile::grouppages
