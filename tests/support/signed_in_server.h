#pragma once
// A test server on the minimal fixture with alice (uid 7) signed in against it: the
// set-up of tests that call the HTTP API as a signed-in user.
#include "core/app/server_config.h"
#include "core/auth/auth_store.h"
#include "core/auth/token_storage.h"
#include "test_server.h"
#include "test_support.h"

#include <QCoro/QCoroTask>
#include <memory>

namespace testsupport {

inline bool startSignedInAsAlice(TestServer &server)
{
    if (!server.start(loadFixture(fixturePath(QStringLiteral("minimal.json")))))
        return false;
    ServerConfig::baseUrl = server.baseUrl();
    TokenStorage::install(std::make_unique<MemoryTokenStorage>());
    AuthStore::Session session;
    session.uid = 7;
    session.token = QStringLiteral("token-alice-7");
    QCoro::waitFor(AuthStore::instance().save(session));
    return true;
}

} // namespace testsupport
