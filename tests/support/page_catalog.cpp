/*
 * Builds a catalogue of phone and desktop screens, each a named recipe that opens one page or
 * overlay on a navigator for a given subject (its users, group and text). Three small builders
 * make the recipes: one pushes a page, one opens something over the page already on top, and one
 * pushes a host page first and then works a control of it. Making a list creates no widget; that
 * happens when a recipe is run with a navigator and a subject. Openers that are coroutines are
 * left running, so a recipe returns while its layer is still open.
 */
#include "page_catalog.h"

#include "core/models/group_join_link.h"
#include "core/models/message_model.h"
#include "core/sticker/sticker_models.h"
#include "core/store/friend_store.h"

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
#include "features/chat/burn/burn_picker.h"
#include "features/chat/emoji/mobile_sticker_library_sheet.h"
#include "features/chat/group_qr_sheet.h"
#include "features/chat/menu/message_menu.h"
#include "features/chat/menu/mobile_forward_sheet.h"
#include "features/moments/moment_comment_sheet.h"
#include "features/chat/chat_input_bar.h"
#include "features/chat/item/chat_avatar_view.h"
#include "features_desktop/chat/desktop_burn_picker.h"
#include "features_desktop/chat/desktop_chat_input.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "features_desktop/chat/desktop_emoji_popover.h"
#include "features_desktop/chat/full_text_popup.h"
#include "features_desktop/chat/link_confirm_dialog.h"
#include "features_desktop/contacts/contact_context_menu.h"
#include "features_desktop/root/desktop_add_friend_dialog.h"
#include "features_desktop/root/desktop_layers.h"
#include "features_desktop/root/desktop_nav_rail.h"
#include "features_desktop/root/desktop_second_column_header.h"
#include "features_desktop/root/profile_menu.h"
#include "utils/logged_task.h"
#include "utils/shown_text.h"
#include "widgets/app_navigator.h"
#include "widgets/bottom_sheet.h"
#include "widgets/confirm_dialog.h"
#include "widgets/full_image_gallery_view.h"
#include "widgets/mobile_button.h"
#include "widgets/pc/full_image_gallery_view_pc.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "widgets/pc/pc_notice.h"
#include "widgets/pc/pc_paste_image_dialog.h"
#include "widgets/pc/show_input_dialog_pc.h"
#include "widgets/snack_bar.h"
#include "widgets/top_toast.h"
#include "widgets/viewer/viewer_message.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QToolButton>
#include <QTest>

namespace pagecatalog {

namespace {

using S = const Subject &;

// A page, pushed as the program pushes it.
Layer page(QString name, Ui ui, std::function<QWidget *(S)> make)
{
    // The page is itself the layer, so the last field, the host step, stays empty. The factory is
    // moved into the closure and called on each opening, so the same entry can be opened again, or
    // for another subject, and gets a new widget each time.
    return {std::move(name), ui, [make = std::move(make)](AppNavigator *nav, S s) { nav->push(make(s)); }, {}};
}

// An overlay, opened by the program's own opener over the navigator's top page.
Layer overlay(QString name, Ui ui, std::function<void(QWidget *context, S)> open)
{
    // The top page is looked up when the layer is opened, not when the list is built. The caller
    // must therefore have pushed a page first: the empty host step tells it that this entry brings
    // none of its own, and any page will do as the context.
    return {std::move(name), ui, [open = std::move(open)](AppNavigator *nav, S s) { open(nav->currentPage(), s); }, {}};
}

// A layer a page's own control opens: the page is its host, the control's action the opening.
template<typename P>
Layer over(QString name, Ui ui, std::function<P *(S)> make, std::function<void(P *, S)> then)
{
    // Two steps are stored apart: the last field pushes the host, the one before it works the
    // host's control. They must run in that order on the same navigator. Keeping them apart lets a
    // caller give the host time to show before the control is used. P has to be named at each use,
    // since the compiler cannot deduce it from a lambda.
    return {std::move(name), ui,
            [then = std::move(then)](AppNavigator *nav, S s) {
                // The host is found again as the navigator's top page instead of being remembered
                // from the push, so the entry keeps no pointer between the two steps. When another
                // kind of page is on top, or none, the cast gives null and nothing is opened.
                if (auto *host = qobject_cast<P *>(nav->currentPage()))
                    then(host, s);
            },
            [make = std::move(make)](AppNavigator *nav, S s) { nav->push(make(s)); }};
}

// Turns a task of any result type into one without a result, so that openers answering with a
// bool, a text or nothing can all go through the same detach(). The task is taken by value and so
// lives in this coroutine's frame until it has ended; a reference would dangle once the caller
// returned.
template<typename T>
QCoro::Task<void> awaited(QCoro::Task<T> task)
{
    // A task cannot be copied, hence the move. Its result is dropped here, while an exception it
    // ended with is thrown again at this point and passes on to whoever holds the outer task.
    co_await std::move(task);
}

// An opener's task, left running: it ends when its layer closes (or its navigator goes).
template<typename T>
void detach(QCoro::Task<T> task)
{
    // QCoro tasks start at once, so by the time one arrives here its opener has already run up to
    // its first suspension. What it built before that point exists when detach() returns, and the
    // add-friend entry below relies on this. All layers share one label.
    detachedLogged(awaited(std::move(task)), "layer");
}

// A question about someone, their name cut as the dialogs' callers cut it.
QString question(S s)
{
    // Only the name is cut, never the sentence around it: with the text "Bob" the result is
    // 确定将「Bob」移出黑名单吗？, and a very long text still leaves the closing words in place. A "%1" inside
    // the name stays as it is, because arg() runs once and does not look into what it inserted.
    return QStringLiteral("确定将「%1」移出黑名单吗？").arg(showntext::bounded(s.text, showntext::kName));
}

// One offer serves both interfaces; the phone and desktop entries differ only in the flag they
// pass to showOffer() along with it.
UpdateOffer offerOf(S s)
{
    UpdateOffer offer;
    offer.downloadUrl = QStringLiteral("https://h/a.apk");
    // The whole text goes in here and in the version name below, uncut, unlike in question(). A
    // long subject text thus tries the layout of both places at once.
    offer.updateLog = s.text;
    offer.versionName = s.text;
    return offer;
}

// The phone and desktop entries call showOffer() on this same object, so whatever state it keeps
// is shared between them.
WidgetUpdateUi &updateUi()
{
    // Static because the detached showOffer() task goes on after the entry's lambda has returned.
    // An object local to the lambda would be gone while that task may still be using it.
    static WidgetUpdateUi ui;
    return ui;
}

// Entries read the subject only when opened, so one list can be used with several subjects. What
// an entry needs must exist by then: the friend, the stranger, the group with its members, and the
// system conversation. Names in the mobile namespace have desktop namesakes, so the prefix must
// stay. One page class may stand behind several entries: "add" and "remove" choose between
// inviting and removing members, and the last flag of the notice page tells the editable one from
// the read-only one.
QList<Layer> phoneLayers()
{
    const Ui phone = Ui::Phone;
    return {
        page(QStringLiteral("phone: tabs"), phone, [](S) { return new RootTabPage; }),
        page(QStringLiteral("phone: conversations"), phone, [](S) { return new mobile::ChatListPage; }),
        page(QStringLiteral("phone: contacts"), phone, [](S) { return new mobile::ContactListPage; }),
        page(QStringLiteral("phone: discover"), phone, [](S) { return new DiscoverPage; }),
        page(QStringLiteral("phone: me"), phone, [](S) { return new ProfilePage; }),
        page(QStringLiteral("phone: my profile"), phone, [](S) { return new ProfileDetailPage; }),
        page(QStringLiteral("phone: my QR code"), phone, [](S) { return new MyQRCodePage; }),
        page(QStringLiteral("phone: nickname"), phone, [](S s) { return new EditNicknamePage(s.text); }),
        page(QStringLiteral("phone: my avatar"), phone,
         [](S) { return new ChangeAvatarPage(QString(), []() -> QCoro::Task<void> { co_return; }); }),
        page(QStringLiteral("phone: settings"), phone, [](S) { return new SettingPage; }),
        page(QStringLiteral("phone: notification settings"), phone, [](S) { return new NotificationSettingPage; }),
        page(QStringLiteral("phone: privacy settings"), phone, [](S) { return new PrivacySettingPage; }),
        page(QStringLiteral("phone: block list"), phone, [](S) { return new BlackListPage; }),
        page(QStringLiteral("phone: about"), phone, [](S) { return new AboutPage; }),
        page(QStringLiteral("phone: user agreement"), phone, [](S) { return new UserAgreementPage; }),
        page(QStringLiteral("phone: privacy policy"), phone, [](S) { return new PrivacyPolicyPage; }),
        page(QStringLiteral("phone: delete account"), phone, [](S) { return new DeleteAccountPage; }),
        page(QStringLiteral("phone: sign in"), phone, [](S) { return new LoginPage; }),
        page(QStringLiteral("phone: register"), phone, [](S) { return new RegisterPage; }),
        page(QStringLiteral("phone: forgotten password"), phone, [](S) { return new ForgetPasswordPage; }),
        page(QStringLiteral("phone: confirm a desktop sign-in"), phone, [](S s) { return new PcLoginConfirmPage(s.text); }),
        page(QStringLiteral("phone: search"), phone, [](S) { return new mobile::GlobalSearchPage; }),
        page(QStringLiteral("phone: add a friend"), phone, [](S) { return new AddFriendPage; }),
        page(QStringLiteral("phone: find a user"), phone, [](S) { return new AddFriendSearchPage(QStringLiteral("bob")); }),
        page(QStringLiteral("phone: new friends"), phone, [](S) { return new mobile::NewFriendPage; }),
        page(QStringLiteral("phone: friend's profile"), phone, [](S s) { return new FriendDetailPage(s.friendUid); }),
        page(QStringLiteral("phone: remark"), phone, [](S s) { return new RemarkEditPage(s.text); }),
        page(QStringLiteral("phone: private chat"), phone, [](S s) { return new mobile::ChatRoomPage(s.friendUid, false); }),
        page(QStringLiteral("phone: private chat information"), phone, [](S s) { return new mobile::ChatInfoPage(s.friendUid); }),
        page(QStringLiteral("phone: group chat"), phone, [](S s) { return new mobile::ChatRoomPage(s.groupId, true); }),
        page(QStringLiteral("phone: group information"), phone, [](S s) { return new mobile::GroupInfoPage(s.groupId); }),
        page(QStringLiteral("phone: group name"), phone, [](S s) { return new EditGroupNamePage(s.groupId, s.text); }),
        page(QStringLiteral("phone: group notice"), phone, [](S s) { return new EditGroupNoticePage(s.groupId, s.text, true); }),
        page(QStringLiteral("phone: group notice, read only"), phone,
         [](S s) { return new EditGroupNoticePage(s.groupId, s.text, false); }),
        page(QStringLiteral("phone: group avatar"), phone, [](S s) { return new GroupAvatarPage(QString(), s.groupId, true); }),
        page(QStringLiteral("phone: group management"), phone, [](S s) { return new mobile::GroupManagePage(s.groupId); }),
        page(QStringLiteral("phone: group members"), phone, [](S s) { return new GroupMemberListPage(s.members); }),
        page(QStringLiteral("phone: invite members"), phone,
         [](S s) { return new mobile::GroupMemberManagePage(s.groupId, QStringLiteral("add")); }),
        page(QStringLiteral("phone: remove members"), phone,
         [](S s) { return new mobile::GroupMemberManagePage(s.groupId, QStringLiteral("remove")); }),
        page(QStringLiteral("phone: transfer ownership"), phone,
         [](S s) { return new mobile::TransferOwnerPage(s.groupId, s.members); }),
        page(QStringLiteral("phone: choose admins"), phone, [](S s) { return new mobile::TransferAdminPage(s.groupId, s.members); }),
        page(QStringLiteral("phone: mention members"), phone,
         [](S s) { return new mobile::AtMemberMultiSelectPage(s.members, true, {}); }),
        page(QStringLiteral("phone: new group"), phone, [](S) { return new CreateGroupPage; }),
        page(QStringLiteral("phone: search a group's messages"), phone,
         [](S s) { return new mobile::SearchChatRecordPage(s.groupId, true); }),
        page(QStringLiteral("phone: whole text"), phone, [](S s) { return new mobile::FullTextPage(s.text); }),
        page(QStringLiteral("phone: system notices"), phone, [](S s) { return new mobile::SystemNotifyPage(s.systemConvId); }),
        page(QStringLiteral("phone: moments"), phone, [](S) { return new MomentsPage; }),
        page(QStringLiteral("phone: moments notices"), phone, [](S) { return new MomentsNotifyPage; }),
        page(QStringLiteral("phone: a friend's moments"), phone,
         [](S s) { return new MyMomentsPage(s.friendUid, s.text, QString()); }),
        page(QStringLiteral("phone: new moment"), phone, [](S) { return new MomentsPublishPage; }),
        page(QStringLiteral("phone: who sees a moment"), phone,
         [](S) { return new VisibilitySelectPage(MomentVisibility::Public, 0, 0); }),
        page(QStringLiteral("phone: choose friends"), phone, [](S) { return new FriendSelectPage({}); }),
        page(QStringLiteral("phone: a friend's avatar"), phone, [](S) { return new mobile::ChatAvatarView(QString()); }),
        // What the phone's pages open above themselves.
        overlay(QStringLiteral("phone: moment pictures"), phone,
                [](QWidget *c, S) {
                    // The subject is not used: the picture's address is fixed, so this viewer is
                    // opened with the same arguments for all subjects. The source is marked as a
                    // peer's, as for a picture that came from another user.
                    MomentsImagePreviewPage::open(c, {QStringLiteral("https://h/p.png")}, 0, QStringLiteral("t_"),
                                                  SourceTrust::Peer);
                }),
        overlay(QStringLiteral("phone: pictures of a message"), phone,
                [](QWidget *c, S) {
                    // A message with a burn time, so that the viewer is opened in its burning
                    // state; the desktop entry for message pictures passes a default ViewerMessage
                    // and covers the plain one.
                    ViewerMessage burning;
                    // The only field set here; the others keep their defaults.
                    burning.burnSeconds = 10;
                    detach(FullImageGalleryView::show(c, {QStringLiteral("https://h/p.png")}, 0, QStringLiteral("t_"),
                                                      burning));
                }),
        // The dialogs show what their callers give them: a name from outside as a caller cuts it.
        overlay(QStringLiteral("phone: a question"), phone,
                [](QWidget *c, S s) {
                    // The name goes through question() because the dialog is given a finished
                    // sentence: cutting the name is the caller's part, and passing the raw text
                    // here would show something the program's own callers do not produce.
                    detach(showConfirmDialog(c, QStringLiteral("提示"), question(s), QStringLiteral("确定")));
                }),
        over<FriendDetailPage>(QStringLiteral("phone: ask a stranger to be friends"), phone,
                               [](S s) { return new FriendDetailPage(s.strangerUid); },
                               [](FriendDetailPage *p, S) {
                                   // Its button asks once the stranger's record is in.
                                   if (QTest::qWaitFor([p] { return p->isLoaded(); }, 5000))
                                       p->mainButton()->click();
                               }),
        overlay(QStringLiteral("phone: forward"), phone, [](QWidget *c, S) { detach(MobileForwardSheet::show(c)); }),
        overlay(QStringLiteral("phone: reply to a comment"), phone,
                [](QWidget *c, S s) { detach(MomentCommentSheet::ask(c, s.text, true)); }),
        overlay(QStringLiteral("phone: sticker pack"), phone,
                [](QWidget *c, S s) {
                    // The subject's text becomes the second field of the pack, while the first
                    // stays a fixed "webp". The conversation id is derived from the same two users
                    // as the private chat's, so it belongs to the friend passed as the last
                    // argument.
                    detach(mobile::MobileStickerLibrarySheet::show(c, 0, PrivateConvId(s.me, s.friendUid), false,
                                                                   StickerPack{QStringLiteral("webp"), s.text},
                                                                   s.friendUid));
                }),
        overlay(QStringLiteral("phone: group QR code"), phone,
                [](QWidget *c, S s) {
                    // Only the radius differs from the sheet's defaults.
                    BottomSheet::Options options;
                    options.radius = 16;
                    // The link is built from the group's id by the same function as in the desktop
                    // popup, so both interfaces offer the same one. The subject's text is passed
                    // separately and does not enter the link.
                    detach(BottomSheet::show(c, new GroupQrSheet(GroupJoinLink::forGroup(s.groupId), s.text, QString()),
                                             options));
                }),
        overlay(QStringLiteral("phone: message menu"), phone,
                [](QWidget *c, S s) {
                    // The message is built in place instead of being read from a store, so the
                    // menu can be opened without such a row in the conversation. The type "text"
                    // and the payload made by textPayload() belong together: to try another kind
                    // of message, change both.
                    const MessageModel message(QStringLiteral("8400001"), PrivateConvId(s.me, s.friendUid), s.friendUid,
                                               s.me, QStringLiteral("text"), MessageModel::textPayload(s.text),
                                               1700000000000, QStringLiteral("sent"));
                    // No bubble is on screen, so the message's place is given by hand. The
                    // rectangle runs from x 40 to 340 and from y 300 to 380, which lies inside a
                    // phone-sized window such as 390 by 844 and leaves room above and below it for
                    // the menu.
                    MessageMenu::show(c, message, QRect(40, 300, 300, 80), {});
                }),
        // A reply's message, as an error toast shows it.
        overlay(QStringLiteral("phone: a toast"), phone, [](QWidget *c, S s) { TopToast::show(c, s.text); }),
        overlay(QStringLiteral("phone: burn timer"), phone, [](QWidget *c, S) { detach(mobile::BurnPicker::open(c)); }),
        overlay(QStringLiteral("phone: update offer"), phone,
                [](QWidget *c, S s) { detach(updateUi().showOffer(c, offerOf(s), true)); }),
        over<mobile::ChatListPage>(QStringLiteral("phone: plus menu"), phone, [](S) { return new mobile::ChatListPage; },
                                   [](mobile::ChatListPage *p, S) { p->toggleMenu(); }),
        over<mobile::ChatRoomPage>(QStringLiteral("phone: emoji and stickers"), phone,
                                   [](S s) { return new mobile::ChatRoomPage(s.friendUid, false); },
                                   [](mobile::ChatRoomPage *p, S) { p->inputBar()->emojiToggle()->click(); }),
        over<mobile::ChatRoomPage>(QStringLiteral("phone: attachments"), phone,
                                   [](S s) { return new mobile::ChatRoomPage(s.friendUid, false); },
                                   [](mobile::ChatRoomPage *p, S) { p->inputBar()->attachToggle()->click(); }),
    };
}

// The first part is kept by hand, the second is appended from the program's own list, so a layer
// added there appears here without a change. The leading :: picks the desktop classes, whose phone
// namesakes live in the mobile namespace. Callbacks the pages ask for do nothing here. Mind the
// order of arguments when copying a row from the phone's list: the desktop notice popup takes its
// editable flag before the text, the phone page after it.
QList<Layer> desktopLayers()
{
    const Ui desktop = Ui::Desktop;
    QList<Layer> out{
        page(QStringLiteral("desktop: window"), desktop, [](S) { return new DesktopRootPage; }),
        page(QStringLiteral("desktop: conversations"), desktop, [](S) { return new ::ChatListPage([](qint64, bool, qint64) {}); }),
        page(QStringLiteral("desktop: contacts"), desktop, [](S) { return new ::ContactListPage([](qint64) {}); }),
        page(QStringLiteral("desktop: groups"), desktop, [](S) { return new GroupListPage([](qint64) {}); }),
        page(QStringLiteral("desktop: private chat"), desktop,
         [](S s) { return new ChatDesktopPage(PrivateConvId(s.me, s.friendUid), s.friendUid, false); }),
        page(QStringLiteral("desktop: group chat"), desktop, [](S s) { return new ChatDesktopPage(s.groupId, s.groupId, true); }),
        page(QStringLiteral("desktop: chat drawer"), desktop,
         [](S s) { return new ChatInfoDrawer(PrivateConvId(s.me, s.friendUid), s.friendUid, [](qint64) {}, [] {}); }),
        page(QStringLiteral("desktop: group drawer"), desktop,
         [](S s) { return new GroupDetailDrawer(s.groupId, [] {}, [](qint64) {}); }),
        page(QStringLiteral("desktop: update download"), desktop, [](S s) { return new UpdateProgressBody(s.text, false); }),
        // What the window opens above itself.
        over<DesktopRootPage>(QStringLiteral("desktop: profile menu"), desktop, [](S) { return new DesktopRootPage; },
                              [](DesktopRootPage *root, S) { root->rail()->profileMenu()->openMenu(); }),
        over<DesktopRootPage>(QStringLiteral("desktop: plus menu"), desktop, [](S) { return new DesktopRootPage; },
                              [](DesktopRootPage *root, S) {
                                  // The header is looked up by type below the root page and used
                                  // at once, so the page must have built it before this step runs.
                                  // The host step, which pushes the root page, comes first for
                                  // that reason.
                                  root->findChild<DesktopSecondColumnHeader *>()->showPlusMenu();
                              }),
        over<DesktopRootPage>(QStringLiteral("desktop: search"), desktop, [](S) { return new DesktopRootPage; },
                              [](DesktopRootPage *root, S s) {
                                  // One character is enough to start a search: the keyword "carol"
                                  // searches for "c". The add-friend entry types the whole keyword
                                  // instead.
                                  root->findChild<DesktopSecondColumnHeader *>()->showSearch(s.strangerKeyword.left(1));
                              }),
        // The results a friend's name finds (the last letter of it: the first may be a mark).
        over<DesktopRootPage>(QStringLiteral("desktop: search, a friend found"), desktop, [](S) { return new DesktopRootPage; },
                              [](DesktopRootPage *root, S s) {
                                  // Asked for at opening time, so the name is the one the store
                                  // holds then. The friend has to be in the store already, or the
                                  // search below would not be made from their name.
                                  const QString name = FriendStore::instance().getDisplayName(s.friendUid);
                                  // With the display name "Alice" this searches for "e". A part of
                                  // the name is enough to find the friend.
                                  root->findChild<DesktopSecondColumnHeader *>()->showSearch(name.right(1));
                              }),
        over<ChatDesktopPage>(QStringLiteral("desktop: emoji and stickers"), desktop,
                              [](S s) { return new ChatDesktopPage(PrivateConvId(s.me, s.friendUid), s.friendUid, false); },
                              [](ChatDesktopPage *p, S) { p->input()->emojiPopover()->open(); }),
        // The group's members offered when "@" is typed.
        over<ChatDesktopPage>(QStringLiteral("desktop: mention a member"), desktop,
                              [](S s) { return new ChatDesktopPage(s.groupId, s.groupId, true); },
                              [](ChatDesktopPage *p, S) { QTest::keyClicks(p->input()->textEdit(), QStringLiteral("@")); }),
        // The user found by 添加朋友, as typed into its field.
        overlay(QStringLiteral("desktop: 添加朋友, a user found"), desktop,
                [](QWidget *c, S s) {
                    // The task is detached, not waited for: it lasts as long as the dialog, and
                    // waiting would keep the typing below from ever being reached. The dialog has
                    // to be built before the opener first suspends, since the next line already
                    // looks for it.
                    detach(desktoplayers::open(desktoplayers::Id::AddFriend, c));
                    // The search starts at the navigator, not at the page, so it also reaches
                    // layers that stand beside the page and are not among its children.
                    auto *dialog = AppNavigator::of(c)->findChild<DesktopAddFriendDialog *>();
                    // Typed as key presses, so the field reacts as it does to a user; the full
                    // keyword must be in before Return is pressed.
                    QTest::keyClicks(dialog->field(), s.strangerKeyword);
                    // Nothing here waits for an answer. The entry returns right after the key
                    // press, and a caller that wants to see the user found has to wait for the
                    // result itself.
                    QTest::keyClick(dialog->field(), Qt::Key_Return);
                }),
        overlay(QStringLiteral("desktop: friend card"), desktop,
                [](QWidget *c, S s) { detach(FriendDetailDrawer::show(c, s.friendUid)); }),
        overlay(QStringLiteral("desktop: a stranger's card"), desktop,
                [](QWidget *c, S s) { detach(FriendDetailDrawer::show(c, s.strangerUid)); }),
        overlay(QStringLiteral("desktop: contact menu"), desktop,
                [](QWidget *c, S) { ContactContextMenu::show(c, [](ContactMenuAction) {}, c->mapToGlobal(QPoint(80, 80))); }),
        overlay(QStringLiteral("desktop: group name"), desktop,
                [](QWidget *c, S s) { detach(EditGroupNamePopupPC::show(c, s.groupId, s.text)); }),
        overlay(QStringLiteral("desktop: group notice"), desktop,
                [](QWidget *c, S s) { detach(EditGroupNoticePopupPC::show(c, s.groupId, true, s.text)); }),
        overlay(QStringLiteral("desktop: group notice, read only"), desktop,
                [](QWidget *c, S s) { detach(EditGroupNoticePopupPC::show(c, s.groupId, false, s.text)); }),
        overlay(QStringLiteral("desktop: group avatar"), desktop,
                [](QWidget *c, S s) { detach(GroupAvatarPopupPC::show(c, QString(), s.groupId, true)); }),
        overlay(QStringLiteral("desktop: group management"), desktop,
                [](QWidget *c, S s) { detach(GroupManagePopupPC::show(c, s.groupId)); }),
        overlay(QStringLiteral("desktop: group members"), desktop,
                [](QWidget *c, S s) { detach(GroupMemberPopup::show(c, s.members)); }),
        overlay(QStringLiteral("desktop: invite members"), desktop,
                [](QWidget *c, S s) { detach(GroupMemberManagePopup::show(c, s.groupId, QStringLiteral("add"))); }),
        overlay(QStringLiteral("desktop: remove members"), desktop,
                [](QWidget *c, S s) { detach(GroupMemberManagePopup::show(c, s.groupId, QStringLiteral("remove"))); }),
        overlay(QStringLiteral("desktop: transfer ownership"), desktop,
                [](QWidget *c, S s) { detach(TransferOwnerPopupPC::show(c, s.groupId, s.members)); }),
        overlay(QStringLiteral("desktop: choose admins"), desktop,
                [](QWidget *c, S s) { detach(TransferAdminPopupPC::show(c, s.groupId, s.members)); }),
        overlay(QStringLiteral("desktop: search a group's messages"), desktop,
                [](QWidget *c, S s) { detach(SearchChatRecordPopupPC::show(c, s.groupId, true)); }),
        overlay(QStringLiteral("desktop: group QR code"), desktop,
                [](QWidget *c, S s) {
                    // The subject's text is shown with the code but is no part of the link, which
                    // depends on the group's id alone. A long text therefore tries the popup's
                    // layout without changing the link.
                    detach(DesktopQrCodePopup::show(c, QString(), s.text, QStringLiteral("qr.png"),
                                                    GroupJoinLink::forGroup(s.groupId)));
                }),
        overlay(QStringLiteral("desktop: forward"), desktop, [](QWidget *c, S) { detach(DesktopForwardBody::pick(c)); }),
        overlay(QStringLiteral("desktop: sticker library"), desktop,
                [](QWidget *c, S s) {
                    // Two packs carry the same text and differ only in their first field, so the
                    // library has more than one pack to lay out, each with a long name when the
                    // text is long. The conversation id and the last argument name the same
                    // friend, as in the phone's sheet.
                    detach(DesktopStickerLibraryPopup::show(c, 0, PrivateConvId(s.me, s.friendUid), false,
                                                            DesktopStickerLibraryPopup::catalogueLoader(),
                                                            {StickerPack{QStringLiteral("webp"), s.text},
                                                             StickerPack{QStringLiteral("bq1"), s.text}},
                                                            s.friendUid));
                }),
        overlay(QStringLiteral("desktop: whole text"), desktop, [](QWidget *c, S s) { detach(fulltextpopup::show(c, s.text)); }),
        overlay(QStringLiteral("desktop: a link to open"), desktop,
                [](QWidget *c, S s) { detach(LinkConfirmDialog::ask(c, QStringLiteral("https://h/") + s.text)); }),
        overlay(QStringLiteral("desktop: burn timer"), desktop, [](QWidget *c, S) { detach(BurnPickerPc::open(c)); }),
        overlay(QStringLiteral("desktop: pictures of a message"), desktop,
                [](QWidget *c, S) {
                    // A default ViewerMessage, with no burn time set here, in contrast to the
                    // phone's entry.
                    detach(FullImageGalleryViewPC::show(c, {QStringLiteral("https://h/p.png")}, 0, QStringLiteral("t_"),
                                                        ViewerMessage{}));
                }),
        overlay(QStringLiteral("desktop: a question"), desktop,
                [](QWidget *c, S s) { detach(showPcConfirmDialog(c, QStringLiteral("提示"), question(s))); }),
        overlay(QStringLiteral("desktop: a text asked for"), desktop,
                [](QWidget *c, S s) {
                    // The question serves as the hint and as the initial text, so both places get
                    // a sentence with a bounded name. Designated initializers must follow the
                    // order in which PcTextInputOptions declares its fields; a new one has to be
                    // put in at its place, not at the end.
                    detach(showPcTextInputDialog(c, PcTextInputOptions{.title = QStringLiteral("备注"),
                                                                       .hintText = question(s),
                                                                       .confirmText = QStringLiteral("确定"),
                                                                       .initialText = question(s), .maxLines = 4}));
                }),
        overlay(QStringLiteral("desktop: a notice"), desktop, [](QWidget *c, S s) { detach(PCNotice::showDialog(c, question(s))); }),
        overlay(QStringLiteral("desktop: a pasted picture"), desktop,
                [](QWidget *c, S) {
                    // The picture is made in memory, so the entry depends neither on the clipboard
                    // nor on a file.
                    QBuffer png;
                    png.open(QIODevice::WriteOnly);
                    QImage image(64, 48, QImage::Format_RGB32);
                    // A new QImage's pixels are not initialised; without the fill the picture
                    // would differ from run to run.
                    image.fill(Qt::darkCyan);
                    // The format is named because a buffer has no file name whose suffix could
                    // decide it.
                    image.save(&png, "PNG");
                    // The dialog takes the encoded bytes, not the image, so this must come after
                    // the save; before it the buffer is empty.
                    detach(showPcPasteImageDialog(c, png.data()));
                }),
        overlay(QStringLiteral("desktop: a snack bar"), desktop, [](QWidget *c, S s) { SnackBar::show(c, s.text); }),
        overlay(QStringLiteral("desktop: a toast"), desktop, [](QWidget *c, S s) { TopToast::show(c, s.text); }),
        overlay(QStringLiteral("desktop: update offer"), desktop,
                [](QWidget *c, S s) { detach(updateUi().showOffer(c, offerOf(s), false)); }),
    };
    // The layers the window's own controls open, as the program lists them.
    for (const desktoplayers::Layer &layer : desktoplayers::all()) {
        // Copied out of the loop's element because the lambda below outlives the loop: it runs
        // when the layer is opened, and a reference to the element might no longer be valid then.
        const desktoplayers::Id id = layer.id;
        // The prefix makes these names match the hand-written ones above. The subject is ignored:
        // such a layer is opened by its id over the current page and shows what the program's
        // state holds.
        out.append(overlay(QStringLiteral("desktop: ") + layer.name, desktop,
                           [id](QWidget *c, S) { detach(desktoplayers::open(id, c)); }));
    }
    return out;
}

} // namespace

// Phone entries come first, then the desktop ones, each group in its own order. The list is built
// anew on each call and belongs to the caller.
QList<Layer> layers()
{
    return phoneLayers() + desktopLayers();
}

// Builds only the list asked for; any value other than Phone gives the desktop's. A further kind
// of interface would need a branch of its own here and a place in the joined list above.
QList<Layer> layers(Ui ui)
{
    return ui == Ui::Phone ? phoneLayers() : desktopLayers();
}

} // namespace pagecatalog
