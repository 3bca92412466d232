#pragma once
// The group tests' set-up on top of the contacts fixture: alice (7) signed in against the
// local server, groups written into the server's state, the group store filled from it, and
// helpers to find the popups the group screens open.
#include "contacts_fixture.h"

#include "core/api/api_client.h"
#include "core/store/group_store.h"
#include "widgets/desktop_popup.h"

#include <QNetworkAccessManager>
#include <QSqlQuery>
#include <QNetworkReply>
#include <QCoro/QCoroNetworkReply>

namespace grouptest {

using namespace contactstest;

// Replaces (or adds) a group of the server; the users must exist.
inline void putGroup(TestServer &s, qint64 groupId, const QString &name, qint64 owner, const QList<qint64> &members,
                     const QList<qint64> &admins = {}, const QString &notice = {})
{
    Json list = Json::array();
    for (const Json &g : s.state().value("groups", Json::array()))
        if (json::int64(g, "groupId") != groupId)
            list.push_back(g);
    Json m = Json::array(), a = Json::array();
    for (qint64 id : members)
        m.push_back(id);
    for (qint64 id : admins)
        a.push_back(id);
    list.push_back(Json{{"groupId", groupId}, {"name", json::toStd(name)}, {"ownerId", owner},
                        {"notice", json::toStd(notice)}, {"avatar", ""}, {"members", m}, {"admins", a}});
    s.state()["groups"] = list;
}

inline const Json *serverGroup(TestServer &s, qint64 groupId)
{
    for (const Json &g : s.state()["groups"])
        if (json::int64(g, "groupId") == groupId)
            return &g;
    return nullptr;
}

// A POST as another user would send it (its own token), bypassing the client.
inline ApiResponse postAs(const QString &token, const QString &url, const QByteArray &body, const QByteArray &type)
{
    static QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    req.setHeader(QNetworkRequest::ContentTypeHeader, type);
    QNetworkReply *reply = nam.post(req, body);
    QCoro::waitFor(qCoro(reply).waitForFinished());
    ApiResponse r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = json::parse(reply->readAll()).value_or(Json());
    reply->deleteLater();
    return r;
}

// The body of the newest shown popup whose body is a T.
template <class T> T *popupBody(QWidget *window)
{
    const QList<DesktopPopup *> popups = window->findChildren<DesktopPopup *>();
    for (auto it = popups.crbegin(); it != popups.crend(); ++it)
        if (!(*it)->isFinished())
            if (auto *body = qobject_cast<T *>((*it)->body()))
                return body;
    return nullptr;
}

class GroupFixture : public ContactsFixture
{
protected:
    void startGroups()
    {
        startContacts();
        m_groups = m_server.state()["groups"];
    }
    void resetGroups()
    {
        resetContacts();
        m_server.state()["groups"] = m_groups;
        GroupStore::instance().clear();
        // Member rows outlive GroupDAO::clear: one test's members must not show in the next.
        QSqlQuery(DBHelper::instance().database()).exec(QStringLiteral("DELETE FROM im_group_member_local"));
    }
    // The group and its members as the server has them now, in the store.
    void loadGroup(qint64 groupId) { wait(GroupStore::instance().ensureGroupCached(groupId, true)); }
    template <class T> T *waitForPopup()
    {
        T *body = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((body = popupBody<T>(m_window.get())), 10000); }();
        return body;
    }

    Json m_groups;
};

} // namespace grouptest
