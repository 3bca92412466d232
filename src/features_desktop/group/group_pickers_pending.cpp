// Until the lettered picker lands.
#include "features_desktop/group/group_member_popups.h"
#include "features_desktop/group/group_pickers_pc.h"

// Completes at once with false, as if the popup had been closed without a result.
QCoro::Task<bool> TransferAdminPopupPC::show(QWidget *, qint64, QList<Json>) { co_return false; }
QCoro::Task<bool> GroupMemberManagePopup::show(QWidget *, qint64, QString) { co_return false; }
