#pragma once
// The mobile pages' test set-up: the local test server on the minimal fixture, the stores
// installed, a phone-sized navigator, and readers of what the pages show.
#include "core/app/server_config.h"
#include "core/app/ui_bridge.h"
#include "core/auth/auth_service.h"
#include "core/auth/auth_store.h"
#include "core/auth/token_storage.h"
#include "core/store/chat_store.h"
#include "core/store/store_registration.h"
#include "core/ws/ws_client.h"
#include "platform/ui/open_file_dialog.h"
#include "test_server.h"
#include "test_support.h"
#include "widgets/app_navigator.h"
#include "widgets/dialog_overlay.h"
#include "widgets/top_toast.h"

#include <QCoro/QCoroTask>
#include <QTest>

namespace mobiletest {

// The texts of the toasts showing on `nav`, oldest first.
inline QStringList toasts(AppNavigator *nav)
{
    QStringList out;
    for (QWidget *o : nav->overlays())
        if (o->objectName() == QLatin1String("TopToast"))
            out.append(o->accessibleName());
    return out;
}

inline QString lastToast(AppNavigator *nav)
{
    const QStringList all = toasts(nav);
    return all.isEmpty() ? QString() : all.last();
}

// A click in the middle of `w`, as a finger's tap.
inline void tap(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

// Global toasts of the core (a reply's message on sign-in) land on the root navigator.
struct ToastUi : UiBridge {
    void showToast(const QString &text) override { TopToast::showGlobal(text); }
};

class FakeOpenDialog : public OpenFileDialog
{
public:
    QString path;
    int asked = 0;
    QString title;
    QCoro::Task<QString> getOpenPath(QWidget *, QString t, QString) override
    {
        ++asked;
        title = t;
        const QString chosen = path;
        co_return chosen;
    }
};

// The request bodies sent to `path`, oldest first.
inline QList<QByteArray> bodiesOf(TestServer &server, const QString &path)
{
    QList<QByteArray> out;
    for (const auto &r : server.requests())
        if (r.path == path)
            out.append(r.body);
    return out;
}

// How many requests went to `path`.
inline int requestCount(TestServer &server, const QString &path)
{
    int n = 0;
    for (const auto &r : server.requests())
        n += r.path == path;
    return n;
}

class MobileFixture : public QObject
{
protected:
    void start()
    {
        DialogOverlay::setAnimationsEnabled(false);
        // These tests read the forms and bodies they sent.
        m_server.setLogBodies(true);
        QVERIFY(m_server.start(loadFixture(testsupport::fixturePath(QStringLiteral("minimal.json")))));
        ServerConfig::baseUrl = m_server.baseUrl();
        ServerConfig::wsUrl = m_server.wsUrl();
        TokenStorage::install(std::make_unique<MemoryTokenStorage>());
        UiBridge::set(&m_ui);
        registerFriendAndGroupStores();
        ChatStore::install();
    }

    // A fresh phone-sized navigator showing `first`.
    AppNavigator *freshNavigator(QWidget *first)
    {
        delete m_nav;
        m_nav = new AppNavigator();
        m_nav->setBackKeysEnabled(true);
        m_nav->resize(390, 844);
        m_nav->push(first);
        m_nav->show();
        return m_nav;
    }

    void signInAsAlice()
    {
        QVERIFY(QCoro::waitFor(AuthService::instance().loginByQr(
            QStringLiteral("token-alice-7"), Json{{"userId", 7}, {"username", "alice"}, {"nickname", "爱丽丝"}})));
    }
    void signOut() { QCoro::waitFor(AuthService::instance().logout()); }

    void finish()
    {
        delete m_nav;
        m_nav = nullptr;
        UiBridge::set(nullptr);
    }

    TestServer m_server;
    ToastUi m_ui;
    AppNavigator *m_nav = nullptr;
};

} // namespace mobiletest
