// The moments HTTP client against the local test server: every operation's request (method,
// path, query, body bytes) and how it judges replies; then the server's moments routes as
// the demo uses them (paging, visibility, authors-only deletion, notices).
#include "core/api/moments_api.h"
#include "moments_routes.h"
#include "signed_in_server.h"
#include "test_support.h"

#include <QTest>

namespace {

// These overloads turn each result type of MomentsApi into text, so a single "result" column can
// state what a page, an id, a text or a flag should come back as. An empty optional reads none,
// whatever its type.
QString shown(const std::optional<Json> &v) { return v ? json::dumpString(*v) : QStringLiteral("none"); }
QString shown(const std::optional<qint64> &v) { return v ? QString::number(*v) : QStringLiteral("none"); }
// The quotes keep an empty text apart from a missing one: an optional holding "" is shown as two
// quote marks, an empty optional as none. The getMyCover rows for "both null" and "data null"
// differ in just this.
QString shown(const std::optional<QString> &v) { return v ? u'"' + *v + u'"' : QStringLiteral("none"); }
QString shown(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

// Runs one operation by its name in the table.
QString run(const QString &op)
{
    // The first three branches share one method and differ in the cursor: left out, null, or a
    // text full of characters that mean something in a query.
    MomentsApi &api = MomentsApi::instance();
    // QCoro::waitFor runs an event loop until the task ends, so the test's thread keeps handling
    // events meanwhile. The type of the task's result then picks the overload of shown().
    const auto wait = [](auto task) { return shown(QCoro::waitFor(std::move(task))); };
    if (op == QLatin1String("feed()"))
        return wait(api.feed());
    if (op == QLatin1String("feed(\"\")"))
        return wait(api.feed(QString()));
    // Plus, slash, equals sign and space must each arrive percent-encoded. The table expects
    // a%2Bb%2Fc%3D%20d; a bare plus could be read back as a space.
    if (op == QLatin1String("feed(cursor)"))
        return wait(api.feed(QStringLiteral("a+b/c= d")));
    if (op == QLatin1String("userMoments"))
        return wait(api.userMoments(42));
    if (op == QLatin1String("notifyList"))
        return wait(api.notifyList(QStringLiteral("n1")));
    if (op == QLatin1String("createMoment")) {
        // The draft is filled by position: text, pictures, video, visibility, included users,
        // excluded users. Quotes, an ampersand and Chinese text are in it so that the exact body
        // bytes show how the client escapes them.
        MomentDraft d{QStringLiteral("你好 C++ & \"引号\""), {QStringLiteral("http://h/1.png"), QStringLiteral("http://h/2.png")},
                      QString(), QStringLiteral("excludeSome"), {}, {42, 99}};
        return wait(api.createMoment(d));
    }
    if (op == QLatin1String("deleteMoment(0)"))
        return wait(api.deleteMoment(0));
    if (op == QLatin1String("deleteMoment"))
        return wait(api.deleteMoment(9));
    if (op == QLatin1String("like"))
        return wait(api.like(9));
    if (op == QLatin1String("unlike"))
        return wait(api.unlike(9));
    if (op == QLatin1String("comment"))
        return wait(api.comment(9, QStringLiteral("好看")));
    if (op == QLatin1String("comment(reply)"))
        return wait(api.comment(9, QStringLiteral("好看"), 42, 5));
    if (op == QLatin1String("comment(user)"))
        return wait(api.comment(9, QStringLiteral("好看"), 42));
    if (op == QLatin1String("setCover"))
        return wait(api.setCover(QStringLiteral("http://h/c.png")));
    if (op == QLatin1String("getMyCover"))
        return wait(api.getMyCover());
    if (op == QLatin1String("notifyReadAll"))
        return wait(api.notifyReadAll());
    // A misspelt name in a table ends the whole program here, rather than comparing an empty
    // result. The return merely satisfies the signature.
    qFatal("unknown operation");
    return {};
}

// The data is spliced in as raw JSON text, so it must be valid JSON by itself: envelope("5") gives
// {"code":200,"message":"ok","data":5}, and a text needs its own quotes.
QByteArray envelope(const QByteArray &data) { return R"({"code":200,"message":"ok","data":)" + data + '}'; }

} // namespace

class MomentsApiTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // requestsAndResults compares the logged body byte for byte, so body logging is switched
        // on before the first request.
        m_server.setLogBodies(true);
        // The sign-in lasts for the whole class. The tests count on user 7 and her token;
        // feedPagesAndVisibility, which changes the session, must end as alice again.
        QVERIFY(testsupport::startSignedInAsAlice(m_server));
    }
    // Qt Test calls init() before each data row as well, which is what lets requestsAndResults
    // expect exactly one logged request. The server's state is not reset here: tests that seed
    // moments empty the lists themselves.
    void init() { m_server.clearLogs(); }

    void requestsAndResults_data();
    void requestsAndResults();
    void failuresGiveTheFailureValue_data();
    void failuresGiveTheFailureValue();

    void feedPagesAndVisibility();
    void likesCommentsAndNotices();
    void onlyAuthorsDelete();

private:
    TestServer m_server;
};

void MomentsApiTest::requestsAndResults_data()
{
    // One row holds the whole exchange: the operation's name for run(), the four parts of the
    // request it must send, the "data" it is answered with, and the result as shown() writes it.
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("data"); // the reply's "data"
    QTest::addColumn<QString>("result");

    // Written without spaces, because the same bytes serve as the reply and as the expected dump
    // of the parsed page.
    const QByteArray page = R"({"list":[{"id":1}],"nextCursor":"c2"})";
    QTest::newRow("feed without cursor") << "feed()" << "GET" << "/api/moments/feed" << QByteArray("size=20") << QByteArray()
                                         << page << QString::fromUtf8(page);
    QTest::newRow("feed with empty cursor") << "feed(\"\")" << "GET" << "/api/moments/feed" << QByteArray("size=20")
                                            << QByteArray() << page << QString::fromUtf8(page);
    QTest::newRow("feed with cursor") << "feed(cursor)" << "GET" << "/api/moments/feed"
                                      << QByteArray("size=20&cursor=a%2Bb%2Fc%3D%20d") << QByteArray() << page
                                      << QString::fromUtf8(page);
    // The envelope reports success here, yet a page has to be an object: null and the list in the
    // next row both give no page.
    QTest::newRow("feed, data null") << "feed()" << "GET" << "/api/moments/feed" << QByteArray("size=20") << QByteArray()
                                     << QByteArray("null") << "none";
    QTest::newRow("feed, data a list") << "feed()" << "GET" << "/api/moments/feed" << QByteArray("size=20")
                                       << QByteArray() << QByteArray("[]") << "none";
    QTest::newRow("userMoments") << "userMoments" << "GET" << "/api/moments/user/42" << QByteArray("size=20")
                                 << QByteArray() << page << QString::fromUtf8(page);
    QTest::newRow("notifyList") << "notifyList" << "GET" << "/api/moments/notify" << QByteArray("size=20&cursor=n1")
                                << QByteArray() << page << QString::fromUtf8(page);

    // Compared as bytes, so the order of the keys and the lack of spaces count too. The empty
    // video and the empty includeUserIds are sent, not left out.
    const QByteArray moment = R"({"content":"你好 C++ & \"引号\"","images":["http://h/1.png","http://h/2.png"],"video":"",)"
                              R"("visibility":"excludeSome","includeUserIds":[],"excludeUserIds":[42,99]})";
    QTest::newRow("createMoment, id as text") << "createMoment" << "POST" << "/api/moments" << QByteArray() << moment
                                              << QByteArray(R"({"id":"57"})") << "57";
    QTest::newRow("createMoment, id as number") << "createMoment" << "POST" << "/api/moments" << QByteArray() << moment
                                                << QByteArray(R"({"id":57})") << "57";
    // An id given as text must be a whole number. "5.7" gives no id; it is not cut to 5.
    QTest::newRow("createMoment, id 5.7") << "createMoment" << "POST" << "/api/moments" << QByteArray() << moment
                                          << QByteArray(R"({"id":"5.7"})") << "none";
    QTest::newRow("createMoment, data null") << "createMoment" << "POST" << "/api/moments" << QByteArray() << moment
                                             << QByteArray("null") << "none";

    // Operations that return a flag go by the envelope alone, so a null "data" is still success.
    // createMoment in the row above needs an id from the same reply and has none.
    QTest::newRow("deleteMoment, data null") << "deleteMoment" << "DELETE" << "/api/moments/9" << QByteArray()
                                             << QByteArray() << QByteArray("null") << "true";
    QTest::newRow("like: no body") << "like" << "POST" << "/api/moments/9/like" << QByteArray() << QByteArray()
                                   << QByteArray("null") << "true";
    QTest::newRow("unlike") << "unlike" << "DELETE" << "/api/moments/9/like" << QByteArray() << QByteArray()
                            << QByteArray("null") << "true";
    QTest::newRow("comment") << "comment" << "POST" << "/api/moments/9/comment" << QByteArray()
                             << QByteArray(R"({"text":"好看"})") << QByteArray(R"({"id":12})") << "12";
    QTest::newRow("comment replying") << "comment(reply)" << "POST" << "/api/moments/9/comment" << QByteArray()
                                      << QByteArray(R"({"text":"好看","replyToUserId":42,"replyToCommentId":5})")
                                      << QByteArray(R"({"id":"13"})") << "13";
    // Without a comment id the key replyToCommentId is absent, not 0. The null reply also shows
    // that a comment whose id is not told counts as having no id.
    QTest::newRow("comment to a user only") << "comment(user)" << "POST" << "/api/moments/9/comment" << QByteArray()
                                            << QByteArray(R"({"text":"好看","replyToUserId":42})")
                                            << QByteArray("null") << "none";
    QTest::newRow("setCover, data null") << "setCover" << "PUT" << "/api/moments/cover" << QByteArray()
                                         << QByteArray(R"({"coverUrl":"http://h/c.png"})") << QByteArray("null") << "true";
    // With no coverUrl in the reply the client takes url instead.
    QTest::newRow("getMyCover, url only") << "getMyCover" << "GET" << "/api/moments/cover" << QByteArray() << QByteArray()
                                          << QByteArray(R"({"url":"http://h/u.png"})") << "\"http://h/u.png\"";
    // An object whose two addresses are null means that no cover is set: the result is an empty
    // text. A null "data", three rows below, is no answer at all and gives none.
    QTest::newRow("getMyCover, both null") << "getMyCover" << "GET" << "/api/moments/cover" << QByteArray()
                                           << QByteArray() << QByteArray(R"({"coverUrl":null,"url":null})") << "\"\"";
    // A bare JSON text is taken as the address itself; the number in the next row is not accepted
    // as one.
    QTest::newRow("getMyCover, a text") << "getMyCover" << "GET" << "/api/moments/cover" << QByteArray() << QByteArray()
                                        << QByteArray(R"("http://h/t.png")") << "\"http://h/t.png\"";
    QTest::newRow("getMyCover, a number") << "getMyCover" << "GET" << "/api/moments/cover" << QByteArray()
                                          << QByteArray() << QByteArray("5") << "none";
    QTest::newRow("getMyCover, data null") << "getMyCover" << "GET" << "/api/moments/cover" << QByteArray()
                                           << QByteArray() << QByteArray("null") << "none";
    QTest::newRow("notifyReadAll: no body") << "notifyReadAll" << "POST" << "/api/moments/notify/readAll" << QByteArray()
                                            << QByteArray() << QByteArray("null") << "true";
}

void MomentsApiTest::requestsAndResults()
{
    QFETCH(QString, op);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, data);
    QFETCH(QString, result);
    // The reply has to be queued before run(), since run() returns only once the request has been
    // answered.
    m_server.queueReply(method, path, HttpReply::raw(200, envelope(data)));
    QCOMPARE(run(op), result);
    // Exactly one, so an operation that sent a second request would be caught, and first() below
    // has an entry to return.
    QCOMPARE(m_server.requests().size(), 1);
    const LoggedRequest &r = m_server.requests().first();
    QCOMPARE(r.method, method);
    QCOMPARE(r.path, path);
    QCOMPARE(r.query, query);
    QCOMPARE(r.body, body);
    QCOMPARE(r.headers.value("authorization"), QByteArray("Bearer token-alice-7"));
    // This holds for like and notifyReadAll too: they send a POST with an empty body and still
    // name the content type.
    if (method == QLatin1String("POST") || method == QLatin1String("PUT"))
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
}

void MomentsApiTest::failuresGiveTheFailureValue_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("result");
    // The data would do for a page as well as for an id, so the code being a text rather than a
    // number is what makes these rows fail. The three rows using it cover the three kinds of
    // result: page, id and flag.
    const QByteArray textCode = R"({"code":"200","data":{"id":57,"list":[]}})";
    QTest::newRow("code as text: page") << "feed()" << "GET" << "/api/moments/feed" << 200 << textCode << "none";
    QTest::newRow("code as text: id") << "createMoment" << "POST" << "/api/moments" << 200 << textCode << "none";
    QTest::newRow("code as text: flag") << "like" << "POST" << "/api/moments/9/like" << 200 << textCode << "false";
    QTest::newRow("code 500") << "unlike" << "DELETE" << "/api/moments/9/like" << 200
                              << QByteArray(R"({"code":500,"message":"不行"})") << "false";
    // The body claims code 200, but the HTTP status is judged as well. The next row shows that
    // even 201 counts as a failure.
    QTest::newRow("HTTP 500") << "setCover" << "PUT" << "/api/moments/cover" << 500
                              << QByteArray(R"({"code":200,"data":null})") << "false";
    QTest::newRow("HTTP 201") << "notifyReadAll" << "POST" << "/api/moments/notify/readAll" << 201
                              << QByteArray(R"({"code":200,"data":null})") << "false";
    // Valid JSON, but a list at the top level instead of an envelope; the row after it cannot be
    // parsed at all. Both give the failure value and no exception reaches the test.
    QTest::newRow("body not an object") << "getMyCover" << "GET" << "/api/moments/cover" << 200 << QByteArray("[200]")
                                        << "none";
    QTest::newRow("body not JSON") << "comment" << "POST" << "/api/moments/9/comment" << 200 << QByteArray("<html>")
                                   << "none";
}

void MomentsApiTest::failuresGiveTheFailureValue()
{
    QFETCH(QString, op);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, result);
    m_server.queueReply(method, path, HttpReply::raw(status, reply));
    QCOMPARE(run(op), result);

    // No request at all for a moment id of 0.
    m_server.clearLogs();
    QCOMPARE(run(QStringLiteral("deleteMoment(0)")), QStringLiteral("false"));
    // The log was emptied after run(op) above, so a count of 0 shows that the client itself turned
    // the id down.
    QCOMPARE(m_server.requests().size(), 0);
}

void MomentsApiTest::feedPagesAndVisibility()
{
    // The demo's moments, shifted onto the minimal fixture's users: alice (7) and her
    // friends bob (42) and carol (99).
    Json fixture = loadFixture(testsupport::fixturePath(QStringLiteral("demo_moments.json")));
    const QHash<qint64, qint64> users{{10001, 7}, {10002, 42}, {10003, 99}};
    Json seeded = Json{{"moments", Json::array()}};
    int i = 0;
    for (Json m : fixture["moments"]) {
        // Authors outside the table are shared out by position: carol at even places, bob at odd
        // ones. The counter moves on for known authors too, so an unknown author in the third
        // place (i = 2) becomes 99.
        m["userId"] = users.value(json::int64(m, "userId"), i++ % 2 ? 42 : 99);
        seeded["moments"].push_back(m);
    }
    // Seeding adds to the moments already there, so the list is emptied first; leftovers would
    // upset the totals below.
    m_server.state()["moments"] = Json::array();
    moments::seed(m_server, seeded);
    const int total = int(seeded["moments"].size());
    // The fixture must hold from 21 to 40 moments: more than one page of 20, and few enough for
    // the second page to be the last.
    QVERIFY(total > 20);

    const auto first = QCoro::waitFor(MomentsApi::instance().feed());
    QVERIFY(first);
    QCOMPARE(int((*first)["list"].size()), 20);
    const QString cursor = json::str(*first, "nextCursor");
    QVERIFY(!cursor.isEmpty());
    const auto second = QCoro::waitFor(MomentsApi::instance().feed(cursor));
    QVERIFY(second);
    QCOMPARE(int((*second)["list"].size()), total - 20);
    // The last page leaves the key out altogether; it does not send an empty cursor.
    QVERIFY(!second->contains("nextCursor"));
    // Newest first across both pages, no moment twice.
    QList<qint64> times;
    QSet<qint64> ids;
    for (const Json *p : {&*first, &*second})
        for (const Json &m : (*p)["list"]) {
            times.append(json::int64(m, "time"));
            ids.insert(json::int64(m, "id"));
            QVERIFY(json::str(m, "name").size() > 0);
            for (const Json &url : m["images"])
                QVERIFY(json::toQString(url.get<std::string>()).startsWith(m_server.baseUrl() + "/uploads/moments/"));
        }
    // A moment repeated on both pages would be counted once in the set and leave it smaller than
    // the total.
    QCOMPARE(ids.size(), total);
    // Read backwards the times must not fall, which is newest first read forwards. Equal times
    // pass: 30, 20, 20 is 20, 20, 30 from the end.
    QVERIFY(std::is_sorted(times.rbegin(), times.rend()));

    // A moment for bob only: bob sees it, carol does not, nor does carol's page of alice.
    MomentDraft onlyBob{QStringLiteral("只给鲍勃"), {}, {}, QStringLiteral("includeSome"), {42}, {}};
    const auto id = QCoro::waitFor(MomentsApi::instance().createMoment(onlyBob));
    QVERIFY(id);
    // Looked up in the server's own state, which shows that the list of readers was stored and not
    // merely accepted.
    QCOMPARE(json::dumpString(moments::find(m_server, *id)->value("includeUserIds", Json())), QStringLiteral("[42]"));
    // Saves a session for the given user, so the request that follows goes out under that user's
    // token. The session stays in force afterwards. A failed or empty page gives 0, which is no
    // moment's id here.
    const auto newestFor = [](qint64 uid, const QString &token, bool ownPageOfAlice) {
        AuthStore::Session session;
        session.uid = uid;
        session.token = token;
        QCoro::waitFor(AuthStore::instance().save(session));
        const auto page = ownPageOfAlice ? QCoro::waitFor(MomentsApi::instance().userMoments(7))
                                         : QCoro::waitFor(MomentsApi::instance().feed());
        return page && !(*page)["list"].empty() ? json::int64((*page)["list"][0], "id") : 0;
    };
    QCOMPARE(newestFor(42, QStringLiteral("token-bob-42"), false), *id);
    QVERIFY(newestFor(99, QStringLiteral("token-carol-99"), false) != *id);
    QVERIFY(newestFor(99, QStringLiteral("token-carol-99"), true) != *id);
    // This call has to come last: it signs alice in again, and the tests that follow expect user
    // 7.
    QCOMPARE(newestFor(7, QStringLiteral("token-alice-7"), true), *id);
}

void MomentsApiTest::likesCommentsAndNotices()
{
    // Moments and notices are both emptied, because the counts below are absolute.
    m_server.state()["moments"] = Json::array();
    m_server.state()["momentNotices"] = Json::array();
    moments::seed(m_server, Json{{"moments", Json::array({Json{{"id", 801}, {"userId", 42}, {"content", "鲍勃的动态"},
                                                              {"images", Json::array()}, {"agoMinutes", 5}}})}});
    QVERIFY(QCoro::waitFor(MomentsApi::instance().like(801)));
    QVERIFY(QCoro::waitFor(MomentsApi::instance().like(801))); // a second like changes nothing
    const auto commentId = QCoro::waitFor(MomentsApi::instance().comment(801, QStringLiteral("不错"), 42));
    QVERIFY(commentId);
    // One notice for the like and one for the comment: the repeated like brought none.
    QCOMPARE(moments::unreadNotices(m_server, 42), 2);

    const auto feed = QCoro::waitFor(MomentsApi::instance().feed());
    QVERIFY(feed);
    const Json m = (*feed)["list"][0];
    QVERIFY(m["likedByMe"] == Json(true));
    QCOMPARE(json::int64(m, "likeCount"), 1);
    QCOMPARE(json::dumpString(m["likeUsers"]), QStringLiteral(R"([{"userId":7,"name":"爱丽丝"}])"));
    QCOMPARE(json::int64(m["comments"][0], "id"), *commentId);
    // The client sent just the id 42; the name to show is added by the server.
    QCOMPARE(json::str(m["comments"][0], "replyToName"), QStringLiteral("鲍勃"));
    QVERIFY(QCoro::waitFor(MomentsApi::instance().unlike(801)));
    // Two likes were sent and one unlike brings the count to 0, so the second like was not
    // counted.
    QCOMPARE(json::int64((*QCoro::waitFor(MomentsApi::instance().feed()))["list"][0], "likeCount"), 0);

    // Alice's own cover and notices: nothing yet, then what she set.
    QCOMPARE(QCoro::waitFor(MomentsApi::instance().getMyCover()), std::optional<QString>(QString()));
    QVERIFY(QCoro::waitFor(MomentsApi::instance().setCover(QStringLiteral("/uploads/1/c.png"))));
    // The cover was saved as a path and comes back as a full address: the server's base address is
    // put before /uploads/1/c.png.
    QCOMPARE(QCoro::waitFor(MomentsApi::instance().getMyCover()), std::optional<QString>(m_server.baseUrl() + "/uploads/1/c.png"));
    const auto notices = QCoro::waitFor(MomentsApi::instance().notifyList());
    QVERIFY(notices);
    // Alice's like and comment gave bob notices, not her. An empty list is still a page, so
    // notices has a value.
    QCOMPARE(int((*notices)["list"].size()), 0);
    QVERIFY(QCoro::waitFor(MomentsApi::instance().notifyReadAll()));
}

void MomentsApiTest::onlyAuthorsDelete()
{
    m_server.state()["moments"] = Json::array();
    moments::seed(m_server, Json{{"moments", Json::array({Json{{"id", 901}, {"userId", 42}, {"content", "bob"}, {"agoMinutes", 1}},
                                                         Json{{"id", 902}, {"userId", 7}, {"content", "alice"}, {"agoMinutes", 2}}})}});
    // The session is alice's (7) and moment 901 is bob's (42). The refusal reaches the caller as
    // false, and the next line makes sure that the moment is still there.
    QVERIFY(!QCoro::waitFor(MomentsApi::instance().deleteMoment(901)));
    QVERIFY(moments::find(m_server, 901));
    QVERIFY(QCoro::waitFor(MomentsApi::instance().deleteMoment(902)));
    QVERIFY(!moments::find(m_server, 902));
    // Deleting the same moment again fails because it no longer exists; success is not reported
    // twice.
    QVERIFY(!QCoro::waitFor(MomentsApi::instance().deleteMoment(902)));
}

JIXUN_TEST_MAIN(MomentsApiTest)
#include "moments_api_test.moc"
