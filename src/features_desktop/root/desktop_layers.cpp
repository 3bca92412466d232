/*
 * Lists the layers the desktop shell can open and opens one by its id. The list supplies ids with
 * display names, and open maps an id to the dialog or popup behind it. A new id needs both an
 * entry in the list and a case in the switch.
 */
#include "features_desktop/root/desktop_layers.h"

#include "core/models/im_constants.h"
#include "features_desktop/chat/system_notify_page_pc.h"
#include "features_desktop/contacts/black_list_content.h"
#include "features_desktop/contacts/new_friend_dialog_content.h"
#include "features_desktop/profile/desktop_notify_settings.h"
#include "features_desktop/root/desktop_add_friend_dialog.h"
#include "features_desktop/root/desktop_create_group_dialog.h"
#include "features_desktop/root/desktop_my_qr_dialog.h"
#include "features_desktop/root/popup_dialog.h"
#include "widgets/desktop_popup.h"

namespace desktoplayers {

// Built at the first call and shared afterwards, so the returned reference stays valid for the
// life of the program.
const QList<Layer> &all()
{
    static const QList<Layer> layers{
        {Id::NewFriends, QStringLiteral("新的朋友")},     {Id::BlockList, QStringLiteral("黑名单")},
        {Id::SystemNotices, QStringLiteral("系统通知")},  {Id::CreateGroup, QStringLiteral("发起群聊")},
        {Id::AddFriend, QStringLiteral("添加朋友")},      {Id::MyQrCode, QStringLiteral("我的二维码")},
        {Id::NotifySettings, QStringLiteral("通知设置")},
    };
    return layers;
}

// The switch has no default: an id without a case would open nothing, and a compiler that checks
// enum switches can point it out.
QCoro::Task<void> open(Id id, QWidget *context)
{
    switch (id) {
    case Id::NewFriends:
        co_await NewFriendDialogContent::showPopup(context);
        break;
    case Id::BlockList:
        co_await BlackListContent::showPopup(context);
        break;
    case Id::SystemNotices:
        co_await DesktopPopup::show(context, new SystemNotifyPagePC(SystemConvId), QStringLiteral("系统通知"),
                                    {.minWidth = 560, .maxWidth = 760, .minHeight = 560, .maxHeight = 820,
                                     .showBack = true});
        break;
    case Id::CreateGroup:
        // The callback ignores the new group's id, as the dialog closes itself after a creation.
        showPopupDialog(context, new DesktopCreateGroupDialog([](qint64) {}), {820, 640});
        break;
    case Id::AddFriend:
        showPopupDialog(context, new DesktopAddFriendDialog(), {420, 420});
        break;
    case Id::MyQrCode:
        showPopupDialog(context, new DesktopMyQrDialog(), {360, 520});
        break;
    case Id::NotifySettings:
        co_await DesktopNotifySettings::open(context);
        break;
    }
}

} // namespace desktoplayers
