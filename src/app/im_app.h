#pragma once
#include "core/app/ui_bridge.h"

class MainWindow;
class QWidget;

// The root view: chooses the first page and serves the core's requests to the UI.
class IMApp : public UiBridge
{
public:
    IMApp(MainWindow *window, bool isLogin);
    ~IMApp() override;

    // Mounts the first page: the shell when signed in, the sign-in page otherwise (QR sign-in
    // on the desktop, password sign-in in the mobile interface).
    void mount();
    bool isLogin() const { return m_isLogin; }

    void showToast(const QString &text) override;
    void showSignInPage() override;
    void showMainWindow() override;
    void closeMainWindow() override;
    void popToFirst() override;
    void showIncomingCallPage() override;
    void showVoiceCallPage() override;
    void hideCallBubble() override;

    static QWidget *createHome(bool isLogin);

private:
    MainWindow *m_window;
    bool m_isLogin;
};
