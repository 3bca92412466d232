#include "page_catalog.h"

#include "core/update/update_offer.h"
#include "features/auth/forget_password_page.h"
#include "features/auth/login_page.h"
#include "features/auth/pc_login_confirm_page.h"
#include "features/auth/register_page.h"
#include "features/chat/chat_info_page.h"
#include "features/chat/chat_list_page.h"
#include "features/chat/chat_room_page.h"
#include "features/chat/full_text_page.h"
#include "features/chat/group_avatar_page.h"
#include "features/chat/group_info_page.h"
#include "features/chat/search_chat_record_page.h"
#include "features/chat/system_notify_page.h"
#include "features/contacts/add_friend_page.h"
#include "features/contacts/contact_list_page.h"
#include "features/contacts/new_friend_page.h"
#include "features/discover/discover_page.h"
#include "features/friend/friend_detail_page.h"
#include "features/friend/remark_edit_page.h"
#include "features/global/global_search_page.h"
#include "features/group/at_member_multi_select_page.h"
#include "features/group/create_group_page.h"
#include "features/group/edit_group_pages.h"
#include "features/group/group_manage_page.h"
#include "features/group/group_member_list_page.h"
#include "features/group/group_member_manage_page.h"
#include "features/group/transfer_pages.h"
#include "features/moments/friend_select_page.h"
#include "features/moments/moment_media_views.h"
#include "features/moments/moments_notify_page.h"
#include "features/moments/moments_page.h"
#include "features/moments/moments_publish_page.h"
#include "features/moments/my_moments_page.h"
#include "features/moments/visibility_select_page.h"
#include "features/profile/about_page.h"
#include "features/profile/black_list_page.h"
#include "features/profile/change_avatar_page.h"
#include "features/profile/delete_account_page.h"
#include "features/profile/edit_nickname_page.h"
#include "features/profile/my_qr_code_page.h"
#include "features/profile/notification_setting_page.h"
#include "features/profile/privacy_policy_page.h"
#include "features/profile/privacy_setting_page.h"
#include "features/profile/profile_detail_page.h"
#include "features/profile/profile_page.h"
#include "features/profile/setting_page.h"
#include "features/profile/user_agreement_page.h"
#include "features/root/root_tab_page.h"
#include "core/models/im_constants.h"
#include "features_desktop/chat/chat_desktop_page.h"
#include "features_desktop/chat/chat_info_drawer.h"
#include "features_desktop/chat/chat_list_page.h"
#include "features_desktop/chat/desktop_forward_body.h"
#include "features_desktop/chat/desktop_sticker_library_popup.h"
#include "features_desktop/chat/system_notify_page_pc.h"
#include "features_desktop/contacts/black_list_content.h"
#include "features_desktop/contacts/contact_list_page.h"
#include "features_desktop/contacts/friend_detail_drawer.h"
#include "features_desktop/contacts/new_friend_dialog_content.h"
#include "features_desktop/group/desktop_qr_code_popup.h"
#include "features_desktop/group/group_avatar_popup_pc.h"
#include "features_desktop/group/group_detail_drawer.h"
#include "features_desktop/group/group_edit_popups_pc.h"
#include "features_desktop/group/group_list_page.h"
#include "features_desktop/group/group_manage_popup_pc.h"
#include "features_desktop/group/group_member_popups.h"
#include "features_desktop/group/group_pickers_pc.h"
#include "features_desktop/group/member_manage_controller.h"
#include "features_desktop/group/search_chat_record_popup_pc.h"
#include "features_desktop/profile/desktop_notify_settings.h"
#include "features_desktop/root/desktop_root_page.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/pc/update_popup_pc.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace pagecatalog {

namespace {

// A popup body with the button its popup's bar gives it, the body owning it.
template<typename Make>
QWidget *withSave(Make make)
{
    auto *save = new PcBusyButton(QStringLiteral("保存"), 64, 30, 15);
    QWidget *body = make(save);
    save->setParent(body);
    return body;
}

} // namespace

QList<Page> pages()
{
    using S = const Subject &;
    const Ui phone = Ui::Phone, desktop = Ui::Desktop;
    return {
        // The phone's pages.
        {QStringLiteral("phone: tabs"), phone, [](S) { return new RootTabPage; }},
        {QStringLiteral("phone: conversations"), phone, [](S) { return new mobile::ChatListPage; }},
        {QStringLiteral("phone: contacts"), phone, [](S) { return new mobile::ContactListPage; }},
        {QStringLiteral("phone: discover"), phone, [](S) { return new DiscoverPage; }},
        {QStringLiteral("phone: me"), phone, [](S) { return new ProfilePage; }},
        {QStringLiteral("phone: my profile"), phone, [](S) { return new ProfileDetailPage; }},
        {QStringLiteral("phone: my QR code"), phone, [](S) { return new MyQRCodePage; }},
        {QStringLiteral("phone: nickname"), phone, [](S s) { return new EditNicknamePage(s.text); }},
        {QStringLiteral("phone: my avatar"), phone,
         [](S) { return new ChangeAvatarPage(QString(), []() -> QCoro::Task<void> { co_return; }); }},
        {QStringLiteral("phone: settings"), phone, [](S) { return new SettingPage; }},
        {QStringLiteral("phone: notification settings"), phone, [](S) { return new NotificationSettingPage; }},
        {QStringLiteral("phone: privacy settings"), phone, [](S) { return new PrivacySettingPage; }},
        {QStringLiteral("phone: block list"), phone, [](S) { return new BlackListPage; }},
        {QStringLiteral("phone: about"), phone, [](S) { return new AboutPage; }},
        {QStringLiteral("phone: user agreement"), phone, [](S) { return new UserAgreementPage; }},
        {QStringLiteral("phone: privacy policy"), phone, [](S) { return new PrivacyPolicyPage; }},
        {QStringLiteral("phone: delete account"), phone, [](S) { return new DeleteAccountPage; }},
        {QStringLiteral("phone: sign in"), phone, [](S) { return new LoginPage; }},
        {QStringLiteral("phone: register"), phone, [](S) { return new RegisterPage; }},
        {QStringLiteral("phone: forgotten password"), phone, [](S) { return new ForgetPasswordPage; }},
        {QStringLiteral("phone: confirm a desktop sign-in"), phone, [](S s) { return new PcLoginConfirmPage(s.text); }},
        {QStringLiteral("phone: search"), phone, [](S) { return new mobile::GlobalSearchPage; }},
        {QStringLiteral("phone: add a friend"), phone, [](S) { return new AddFriendPage; }},
        // The keyword is what the user typed into the search bar.
        {QStringLiteral("phone: find a user"), phone, [](S) { return new AddFriendSearchPage(QStringLiteral("bob")); }},
        {QStringLiteral("phone: new friends"), phone, [](S) { return new mobile::NewFriendPage; }},
        {QStringLiteral("phone: friend's profile"), phone, [](S s) { return new FriendDetailPage(s.friendUid); }},
        {QStringLiteral("phone: remark"), phone, [](S s) { return new RemarkEditPage(s.text); }},
        {QStringLiteral("phone: private chat"), phone, [](S s) { return new mobile::ChatRoomPage(s.friendUid, false); }},
        {QStringLiteral("phone: private chat information"), phone, [](S s) { return new mobile::ChatInfoPage(s.friendUid); }},
        {QStringLiteral("phone: group chat"), phone, [](S s) { return new mobile::ChatRoomPage(s.groupId, true); }},
        {QStringLiteral("phone: group information"), phone, [](S s) { return new mobile::GroupInfoPage(s.groupId); }},
        {QStringLiteral("phone: group name"), phone, [](S s) { return new EditGroupNamePage(s.groupId, s.text); }},
        {QStringLiteral("phone: group notice"), phone, [](S s) { return new EditGroupNoticePage(s.groupId, s.text, true); }},
        {QStringLiteral("phone: group notice, read only"), phone,
         [](S s) { return new EditGroupNoticePage(s.groupId, s.text, false); }},
        {QStringLiteral("phone: group avatar"), phone, [](S s) { return new GroupAvatarPage(QString(), s.groupId, true); }},
        {QStringLiteral("phone: group management"), phone, [](S s) { return new mobile::GroupManagePage(s.groupId); }},
        {QStringLiteral("phone: group members"), phone, [](S s) { return new GroupMemberListPage(s.members); }},
        {QStringLiteral("phone: invite members"), phone,
         [](S s) { return new mobile::GroupMemberManagePage(s.groupId, QStringLiteral("add")); }},
        {QStringLiteral("phone: remove members"), phone,
         [](S s) { return new mobile::GroupMemberManagePage(s.groupId, QStringLiteral("remove")); }},
        {QStringLiteral("phone: transfer ownership"), phone,
         [](S s) { return new mobile::TransferOwnerPage(s.groupId, s.members); }},
        {QStringLiteral("phone: choose admins"), phone, [](S s) { return new mobile::TransferAdminPage(s.groupId, s.members); }},
        {QStringLiteral("phone: mention members"), phone,
         [](S s) { return new mobile::AtMemberMultiSelectPage(s.members, true, {}); }},
        {QStringLiteral("phone: new group"), phone, [](S) { return new CreateGroupPage; }},
        {QStringLiteral("phone: search a group's messages"), phone,
         [](S s) { return new mobile::SearchChatRecordPage(s.groupId, true); }},
        {QStringLiteral("phone: whole text"), phone, [](S s) { return new mobile::FullTextPage(s.text); }},
        {QStringLiteral("phone: system notices"), phone, [](S s) { return new mobile::SystemNotifyPage(s.systemConvId); }},
        {QStringLiteral("phone: moments"), phone, [](S) { return new MomentsPage; }},
        {QStringLiteral("phone: moments notices"), phone, [](S) { return new MomentsNotifyPage; }},
        {QStringLiteral("phone: a friend's moments"), phone,
         [](S s) { return new MyMomentsPage(s.friendUid, s.text, QString()); }},
        {QStringLiteral("phone: new moment"), phone, [](S) { return new MomentsPublishPage; }},
        {QStringLiteral("phone: who sees a moment"), phone,
         [](S) { return new VisibilitySelectPage(MomentVisibility::Public, 0, 0); }},
        {QStringLiteral("phone: choose friends"), phone, [](S) { return new FriendSelectPage({}); }},
        {QStringLiteral("phone: moment pictures"), phone,
         [](S) {
             return new MomentsImagePreviewPage({QStringLiteral("https://h/p.png")}, 0, QStringLiteral("t_"),
                                                SourceTrust::Peer);
         }},
        // The desktop's pages and the bodies of its popups.
        {QStringLiteral("desktop: window"), desktop, [](S) { return new DesktopRootPage; }},
        {QStringLiteral("desktop: conversations"), desktop, [](S) { return new ::ChatListPage([](qint64, bool, qint64) {}); }},
        {QStringLiteral("desktop: contacts"), desktop, [](S) { return new ::ContactListPage([](qint64) {}); }},
        {QStringLiteral("desktop: groups"), desktop, [](S) { return new GroupListPage([](qint64) {}); }},
        {QStringLiteral("desktop: private chat"), desktop,
         [](S s) { return new ChatDesktopPage(PrivateConvId(s.me, s.friendUid), s.friendUid, false); }},
        {QStringLiteral("desktop: group chat"), desktop, [](S s) { return new ChatDesktopPage(s.groupId, s.groupId, true); }},
        {QStringLiteral("desktop: chat drawer"), desktop,
         [](S s) { return new ChatInfoDrawer(PrivateConvId(s.me, s.friendUid), s.friendUid, [](qint64) {}, [] {}); }},
        {QStringLiteral("desktop: group drawer"), desktop,
         [](S s) { return new GroupDetailDrawer(s.groupId, [] {}, [](qint64) {}); }},
        {QStringLiteral("desktop: friend card"), desktop, [](S s) { return new FriendDetailContent(s.friendUid); }},
        {QStringLiteral("desktop: new friends"), desktop, [](S) { return new NewFriendDialogContent; }},
        {QStringLiteral("desktop: block list"), desktop, [](S) { return new BlackListContent; }},
        {QStringLiteral("desktop: system notices"), desktop, [](S s) { return new SystemNotifyPagePC(s.systemConvId); }},
        {QStringLiteral("desktop: group name"), desktop,
         [](S s) { return withSave([&s](PcBusyButton *save) { return new EditGroupNameBodyPC(s.groupId, s.text, save); }); }},
        {QStringLiteral("desktop: group notice"), desktop,
         [](S s) {
             return withSave([&s](PcBusyButton *save) { return new EditGroupNoticeBodyPC(s.groupId, true, s.text, save); });
         }},
        {QStringLiteral("desktop: group notice, read only"), desktop,
         [](S s) { return new EditGroupNoticeBodyPC(s.groupId, false, s.text, nullptr); }},
        {QStringLiteral("desktop: group avatar"), desktop, [](S s) { return new GroupAvatarBodyPC(s.groupId, true, QString()); }},
        {QStringLiteral("desktop: group management"), desktop, [](S s) { return new GroupManageBodyPC(s.groupId); }},
        {QStringLiteral("desktop: group members"), desktop, [](S s) { return new GroupMemberListBody(s.members); }},
        {QStringLiteral("desktop: remove members"), desktop,
         [](S s) {
             auto *controller = new MemberManageController(s.groupId, QStringLiteral("remove"));
             auto *done = new PcBusyButton(QStringLiteral("完成"), 64, 30, 15);
             auto *body = new MemberManageBody(controller, done);
             done->setParent(body);
             controller->setParent(body);
             return body;
         }},
        {QStringLiteral("desktop: transfer ownership"), desktop,
         [](S s) { return new TransferOwnerBodyPC(s.groupId, s.members); }},
        {QStringLiteral("desktop: choose admins"), desktop, [](S s) { return new TransferAdminBodyPC(s.groupId, s.members); }},
        {QStringLiteral("desktop: search a group's messages"), desktop,
         [](S s) { return new SearchChatRecordBodyPC(s.groupId, true); }},
        {QStringLiteral("desktop: group QR code"), desktop,
         [](S s) { return new DesktopQrCodeBody(QString(), s.text, QStringLiteral("qr.png"), QStringLiteral("jixun://g")); }},
        {QStringLiteral("desktop: forward"), desktop, [](S) { return new DesktopForwardBody([](QList<ForwardTarget>) {}); }},
        {QStringLiteral("desktop: sticker library"), desktop,
         [](S s) {
             return new StickerLibraryBody(
                 {StickerPack{QStringLiteral("p1"), s.text}},
                 [](QString) -> QCoro::Task<QList<StickerItem>> { co_return QList<StickerItem>{}; },
                 [](StickerItem) -> QCoro::Task<void> { co_return; });
         }},
        {QStringLiteral("desktop: notification settings"), desktop, [](S) { return new DesktopNotifySettingsBody; }},
        {QStringLiteral("desktop: update offer"), desktop,
         [](S s) {
             UpdateOffer offer;
             offer.downloadUrl = QStringLiteral("https://h/a.apk");
             offer.updateLog = s.text;
             offer.versionName = s.text;
             return new UpdatePopupBody(offer, false);
         }},
        {QStringLiteral("desktop: update download"), desktop, [](S s) { return new UpdateProgressBody(s.text, false); }},
    };
}

QList<QPair<QString, QString>> notWalked()
{
    return {
        {QStringLiteral("CameraCapturePage"), QStringLiteral("needs a camera")},
        {QStringLiteral("ScanQRCodePage"), QStringLiteral("needs a camera")},
        {QStringLiteral("MediaPickerPage"), QStringLiteral("shows the device's photo library")},
        {QStringLiteral("PreviewPage"), QStringLiteral("shows the device's photo library")},
        {QStringLiteral("AvatarPickerPage"), QStringLiteral("shows the device's photo library")},
        {QStringLiteral("VoiceCallPage"), QStringLiteral("shown only during a call")},
        {QStringLiteral("IncomingVoiceCallPage"), QStringLiteral("shown only during a call")},
        {QStringLiteral("ScanLoginPage"), QStringLiteral("before sign-in: shows only the server's sign-in code")},
    };
}

QStringList pageClasses()
{
    // Bases and frames that are never a page alone.
    static const QSet<QString> bases{QStringLiteral("GroupEditPage"), QStringLiteral("MomentsListPage"),
                                     QStringLiteral("PlaceholderPage"), QStringLiteral("MarkdownDocumentPage"),
                                     QStringLiteral("ListColumnBody")};
    static const QRegularExpression declared(
        QStringLiteral(R"(\bclass\s+([A-Z]\w*(?:Page|PagePC|Body|BodyPC|Content|Drawer))\s*(?:final\s*)?:\s*public)"));
    const QString src = QStringLiteral(JIXUN_FIXTURE_DIR "/../../../src");
    QSet<QString> found;
    for (const char *dir : {"features", "features_desktop", "widgets"}) {
        QDirIterator it(src + u'/' + QLatin1String(dir), {QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = declared.globalMatch(text); m.hasNext();) {
                const QString name = m.next().captured(1);
                if (!bases.contains(name))
                    found.insert(name);
            }
        }
    }
    QStringList out(found.begin(), found.end());
    out.sort();
    return out;
}

QString classOf(const QWidget *page)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(typeid(*page).name(), nullptr, nullptr, &status),
                                                 std::free);
    const QString full = status == 0 ? QString::fromLatin1(name.get()) : QString::fromLatin1(typeid(*page).name());
    return full.mid(full.lastIndexOf(u':') + 1);
}

} // namespace pagecatalog
