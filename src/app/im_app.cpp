/*
 * Connects the core's requests for UI to the widgets: a call on UiBridge lands on the window's
 * navigator, a toast, a call page or the window itself. mount() has to run before this object gets
 * such calls, since it registers the avatar source, the update UI and the bridge, and only then
 * builds the first page.
 */
#include "app/im_app.h"

#include "app/first_frame.h"
#include "app/main_window.h"
#include "core/app/app_profile.h"
#include "features/auth/login_page.h"
#include "features/root/root_tab_page.h"
#include "features_desktop/auth/scan_login_page.h"
#include "features_desktop/call/incoming_call_page.h"
#include "features_desktop/call/voice_call_page.h"
#include "features_desktop/root/desktop_root_page.h"
#include "widgets/app_navigator.h"
#include "widgets/call_overlay.h"
#include "widgets/cached_avatar_source.h"
#include "widgets/pc/update_popup_pc.h"
#include "widgets/top_toast.h"

IMApp::IMApp(MainWindow *window, bool isLogin) : m_window(window), m_isLogin(isLogin) {}

// Clears the bridge only while it still points here: if another IMApp has mounted since, the
// registration is that one's and stays.
IMApp::~IMApp()
{
    if (&UiBridge::instance() == this)
        UiBridge::set(nullptr);
}

QWidget *IMApp::createHome(bool isLogin)
{
    if (AppProfile::isMobile())
        return isLogin ? static_cast<QWidget *>(new RootTabPage()) : new LoginPage();
    if (isLogin)
        return new DesktopRootPage();
    return new ScanLoginPage();
}

void IMApp::mount()
{
    // Static, so both outlive the IMApp that registers them; a later IMApp's mount() hands over
    // the same two objects again.
    static CachedAvatarSource avatarSource;
    AvatarImageSource::set(&avatarSource);
    static WidgetUpdateUi updateUi;
    UpdateUi::set(&updateUi);
    UiBridge::set(this);
    // Esc and Alt+Left go back a page in the mobile interface.
    m_window->navigator()->setBackKeysEnabled(AppProfile::isMobile());
    QWidget *home = createHome(m_isLogin);
    FirstFrame::notePage(home);
    m_window->navigator()->replaceAll(home);
}

void IMApp::showToast(const QString &text) { TopToast::showGlobal(text); }

void IMApp::showSignInPage()
{
    // Every way out of a signed-in session ends on the interface's sign-in page, alone.
    m_window->navigator()->replaceAll(createHome(false));
}

void IMApp::showMainWindow() { m_window->bringToFront(); }

void IMApp::closeMainWindow() { m_window->close(); }

void IMApp::popToFirst() { m_window->navigator()->popToFirst(); }

void IMApp::showIncomingCallPage() { IncomingVoiceCallPage::showFromStore(); }

void IMApp::showVoiceCallPage() { VoiceCallPage::open(); }

void IMApp::hideCallBubble() { CallOverlayController::instance().hide(); }
