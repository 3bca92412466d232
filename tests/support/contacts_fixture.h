#pragma once
// The contacts tests' set-up on top of the chat store fixture: signed-in alice (7) against
// the local server, whose users, friendships, requests and blocks each test writes into the
// server's state; a window to show pages and popups in.
#include "chat_store_fixture.h"

#include "core/store/friend_store.h"
#include "core/store/store_registration.h"
#include "widgets/app_navigator.h"
#include "widgets/dialog_overlay.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "widgets/hover_button.h"

#include <memory>

namespace contactstest {

using namespace chattest;

inline void addUser(TestServer &s, qint64 uid, const QString &nickname)
{
    s.state()["users"].push_back(Json{{"userId", uid},
                                      {"username", "u" + std::to_string(uid)},
                                      {"nickname", json::toStd(nickname)},
                                      {"avatar", ""},
                                      {"token", "token-" + std::to_string(uid)}});
}

// Alice's friends are exactly these (the users must exist).
inline void setFriends(TestServer &s, const QList<qint64> &uids)
{
    Json pairs = Json::array();
    for (qint64 uid : uids)
        pairs.push_back(Json::array({kMe, uid}));
    s.state()["friendships"] = pairs;
}

// The body of the last logged request to `path`, decoded as form fields.
inline QMap<QString, QString> lastForm(TestServer &s, const QString &path)
{
    for (qsizetype i = s.requests().size() - 1; i >= 0; --i) {
        if (s.requests()[i].path == path) {
            HttpRequest r;
            r.body = s.requests()[i].body;
            return r.form();
        }
    }
    return {};
}

inline QByteArray lastBody(TestServer &s, const QString &path)
{
    for (qsizetype i = s.requests().size() - 1; i >= 0; --i)
        if (s.requests()[i].path == path)
            return s.requests()[i].body;
    return {};
}

inline bool toastShown(QWidget *nav, const QString &text)
{
    for (QWidget *t : nav->findChildren<QWidget *>(QStringLiteral("TopToast")))
        if (t->accessibleName() == text)
            return true;
    return false;
}

class ContactsFixture : public ChatStoreFixture
{
protected:
    void startContacts()
    {
        start();
        registerFriendAndGroupStores();
        DialogOverlay::setAnimationsEnabled(false);
    }
    // A fresh window and friend store for each test.
    void resetContacts()
    {
        reset();
        m_window.reset();
        FriendStore::instance().clear();
        m_users = m_server.state()["users"];
        m_window = std::make_unique<AppNavigator>();
        m_window->resize(980, 720);
    }
    void restoreServer()
    {
        m_window.reset();
        m_server.state()["users"] = m_users;
        m_server.state()["friendships"] = Json::array({Json::array({kMe, kBob}), Json::array({kMe, kCarol})});
        m_server.state().erase("friendRequests");
        m_server.state().erase("blocks");
        m_server.state().erase("remarks");
    }
    // The friend store as the server has it now.
    void loadFriends() { wait(FriendStore::instance().preload()); }
    // One friend per character of `initials`, named after it ("#": a name under "#").
    void friendsWithInitials(const QString &initials)
    {
        QList<qint64> ids;
        for (int i = 0; i < initials.size(); ++i) {
            const qint64 uid = 700 + i;
            addUser(m_server, uid, initials[i] == u'#' ? QStringLiteral("123") : initials[i] + QStringLiteral("x"));
            ids.append(uid);
        }
        setFriends(m_server, ids);
        loadFriends();
    }
    AppNavigator &nav() { return *m_window; }

    template <class T> T *waitFor()
    {
        T *w = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((w = m_window->findChild<T *>()), 10000); }();
        return w;
    }
    // The confirm card now open (not one that is closing), after waiting for it.
    PcConfirmDialog *openConfirm()
    {
        PcConfirmDialog *found = nullptr;
        auto pick = [&] {
            for (PcConfirmDialog *d : m_window->findChildren<PcConfirmDialog *>())
                if (!d->isFinished())
                    found = d;
            return found != nullptr;
        };
        [&] { QTRY_VERIFY_WITH_TIMEOUT(pick(), 10000); }();
        return found;
    }
    void confirmNext(bool yes = true)
    {
        if (PcConfirmDialog *dlg = openConfirm())
            (yes ? dlg->confirmButton() : dlg->cancelButton())->click();
    }

    std::unique_ptr<AppNavigator> m_window;
    Json m_users;
};

} // namespace contactstest
