#include "app/im_app.h"

#include "app/main_window.h"
#include "features_desktop/auth/scan_login_page.h"
#include "features_desktop/root/desktop_root_page.h"
#include "widgets/app_navigator.h"
#include "widgets/cached_avatar_source.h"
#include "widgets/pc/update_popup_pc.h"
#include "widgets/top_toast.h"

IMApp::IMApp(MainWindow *window, bool isLogin) : m_window(window), m_isLogin(isLogin) {}

IMApp::~IMApp()
{
    if (&UiBridge::instance() == this)
        UiBridge::set(nullptr);
}

QWidget *IMApp::createHome(bool isLogin)
{
    if (isLogin)
        return new DesktopRootPage();
    return new ScanLoginPage();
}

void IMApp::mount()
{
    static CachedAvatarSource avatarSource;
    AvatarImageSource::set(&avatarSource);
    static WidgetUpdateUi updateUi;
    UpdateUi::set(&updateUi);
    UiBridge::set(this);
    m_window->navigator()->replaceAll(createHome(m_isLogin));
}

void IMApp::showToast(const QString &text) { TopToast::showGlobal(text); }

void IMApp::showSignInPage()
{
    // This build always runs on a desktop: the QR sign-in page.
    m_window->navigator()->replaceAll(new ScanLoginPage());
}

void IMApp::showMainWindow() { m_window->bringToFront(); }

void IMApp::closeMainWindow() { m_window->close(); }

void IMApp::popToFirst() { m_window->navigator()->popToFirst(); }
