// Moments: the feed of the user and their friends, one user's moments, publishing and
// deleting (authors only), likes and comments (each tells the author through a notice and a
// MOMENTS_NOTIFY frame), covers and the notices list.
#include "moments_routes.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace {

// Keeps moments, notices and covers as JSON collections in the server's shared state and serves
// them as a small social feed. A request first passes `ready`, which seeds the demo data, creates
// the collections and checks the sign-in; reads then filter by visibleTo and go through page,
// which sorts, cuts and shapes the items. Likes and comments change the stored moment in place,
// then addNotice records a notice for the author and pushes the new unread count. Seeding must
// come before ensureState, because a present "moments" key is what marks the demo data as loaded.
constexpr int kDefaultPage = 20;
constexpr int kMaxPage = 50;
constexpr int kMaxImages = 9;
constexpr qint64 kMinuteMs = 60000;

HttpReply notSignedIn() { return HttpReply::fail(401, QStringLiteral("登录已失效，请重新登录"), 401); }

// The three collections, made before any reference into the state is taken (adding a key
// may move the others).
void ensureState(TestServer &s)
{
    // A value of the wrong type is replaced by an empty collection, so later code can iterate and
    // push without checking. Calling this repeatedly is harmless to collections that are already
    // in place.
    Json &st = s.state();
    for (const char *key : {"moments", "momentNotices"})
        if (!st.contains(key) || !st[key].is_array())
            st[key] = Json::array();
    if (!st.contains("momentCovers") || !st["momentCovers"].is_object())
        st["momentCovers"] = Json::object();
}

// The missing "moments" key means "not seeded yet". ensureState creates that key, so a call to it
// before this one would leave the demo with an empty feed. A fixture that fails to load is not
// tried again either, once ensureState has run.
void seedDemoOnce(TestServer &s)
{
    Json &st = s.state();
    if (!s.demo() || st.contains("moments"))
        return;
    try {
        moments::seed(s, loadFixture(QStringLiteral(JIXUN_FIXTURE_DIR "/demo_moments.json")));
    } catch (const std::exception &) {
        // No demo moments: an empty feed.
    }
}

// Friendships are unordered pairs, so [3, 8] makes 3 a friend of 8 and 8 a friend of 3. Entries
// that are not arrays of two are skipped.
bool areFriends(TestServer &s, qint64 a, qint64 b)
{
    for (const Json &pair : s.state().value("friendships", Json::array()))
        if (pair.is_array() && pair.size() == 2) {
            const qint64 x = json::intOpt(pair[0]).value_or(0), y = json::intOpt(pair[1]).value_or(0);
            if ((x == a && y == b) || (x == b && y == a))
                return true;
        }
    return false;
}

bool listed(const Json &ids, qint64 uid)
{
    // Anything but an array counts as an empty list. An element that is no integer gives an empty
    // optional, which compares unequal to every uid.
    if (ids.is_array())
        for (const Json &v : ids)
            if (json::intOpt(v) == uid)
                return true;
    return false;
}

// The order of the tests carries the rules: authors see their own moments whatever the setting,
// and "public", "private" and "includeSome" are decided without looking at friendship. What
// remains needs a friend, and "excludeSome" then also drops the listed ones. With excludeUserIds
// [7], friend 7 is refused, friend 8 is let through, and a stranger was already stopped by the
// friendship test.
bool visibleTo(TestServer &s, const Json &m, qint64 viewer)
{
    const qint64 author = json::int64(m, "userId");
    if (author == viewer)
        return true;
    const QString rule = json::str(m, "visibility", QStringLiteral("friends"));
    if (rule == QLatin1String("public"))
        return true;
    if (rule == QLatin1String("private"))
        return false;
    if (rule == QLatin1String("includeSome"))
        return listed(m.value("includeUserIds", Json()), viewer);
    if (!areFriends(s, author, viewer))
        return false;
    return rule != QLatin1String("excludeSome") || !listed(m.value("excludeUserIds", Json()), viewer);
}

QString nameOf(TestServer &s, qint64 uid) { return json::str(s.publicUser(uid), "nickname"); }

// Stored addresses on this server are kept as paths; replies carry them whole.
std::string absolute(TestServer &s, const Json &v)
{
    // A stored "/uploads/a.png" gets the server's base address in front; a full address passes
    // unchanged, and a value that is not a string becomes empty text.
    const QString text = v.is_string() ? json::toQString(v.get<std::string>()) : QString();
    return json::toStd(text.startsWith(u'/') ? s.baseUrl() + text : text);
}

Json commentReply(TestServer &s, const Json &c)
{
    Json out{{"id", json::int64(c, "id")},
             {"userId", json::int64(c, "userId")},
             {"name", json::toStd(nameOf(s, json::int64(c, "userId")))},
             {"text", c.value("text", std::string())}};
    // Null when the comment answers nobody; the name is then sent as null too, so clients can tell
    // a plain comment from a reply.
    const Json to = c.value("replyToUserId", Json());
    out["replyToUserId"] = to;
    out["replyToName"] = to.is_null() ? Json() : Json(json::toStd(nameOf(s, json::intOpt(to).value_or(0))));
    out["replyToCommentId"] = c.value("replyToCommentId", Json());
    return out;
}

// Shapes a moment for one viewer, who affects nothing but likedByMe. It does not test visibility,
// so callers filter with visibleTo first. Names and avatars are looked up at reply time, so a
// changed nickname also shows on old moments, likes and comments.
Json momentReply(TestServer &s, const Json &m, qint64 viewer)
{
    const qint64 author = json::int64(m, "userId");
    const Json user = s.publicUser(author);
    Json images = Json::array();
    for (const Json &i : m.value("images", Json::array()))
        images.push_back(absolute(s, i));
    Json likeUsers = Json::array();
    const Json likes = m.value("likes", Json::array());
    for (const Json &uid : likes)
        likeUsers.push_back(Json{{"userId", uid}, {"name", json::toStd(nameOf(s, json::intOpt(uid).value_or(0)))}});
    Json comments = Json::array();
    for (const Json &c : m.value("comments", Json::array()))
        comments.push_back(commentReply(s, c));
    // Empty text stands for "no video" in the stored moment and goes out as null below.
    const std::string video = absolute(s, m.value("video", Json("")));
    return Json{{"id", json::int64(m, "id")},
                {"userId", author},
                {"name", user.value("nickname", std::string())},
                {"avatarUrl", absolute(s, user.value("avatar", Json("")))},
                {"content", m.value("content", std::string())},
                {"time", json::int64(m, "time")},
                {"visibility", m.value("visibility", std::string("friends"))},
                {"images", images},
                {"video", video.empty() ? Json() : Json(video)},
                {"likedByMe", listed(likes, viewer)},
                {"likeCount", likes.size()},
                {"likeUsers", likeUsers},
                {"comments", comments}};
}

// Cursors are opaque to clients: the position after the last item handed out.
QString cursorAfter(const Json &item)
{
    // Both sort keys are needed, since several items can share one millisecond. An item with time
    // 1700 and id 5 gives "1700:5" before encoding.
    const QByteArray raw = QByteArray::number(json::int64(item, "time")) + ':' + QByteArray::number(json::int64(item, "id"));
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QPair<qint64, qint64>> parseCursor(const QString &cursor)
{
    // The decoder skips characters it does not know, so a garbled cursor shows up in the checks
    // below: there must be exactly two parts and both must be whole numbers.
    const QByteArray raw = QByteArray::fromBase64(cursor.toLatin1(), QByteArray::Base64UrlEncoding);
    const QList<QByteArray> parts = raw.split(':');
    bool okTime = false, okId = false;
    if (parts.size() != 2)
        return std::nullopt;
    const qint64 time = parts[0].toLongLong(&okTime), id = parts[1].toLongLong(&okId);
    if (!okTime || !okId)
        return std::nullopt;
    return QPair<qint64, qint64>{time, id};
}

// Newest first; one page after the cursor, with the next cursor when more remain.
HttpReply page(const HttpRequest &req, QList<Json> items, const std::function<Json(const Json &)> &shape)
{
    // Equal times are ordered by descending id. The cursor comparison below uses the same order,
    // and the two must stay in step or pages would repeat or lose items.
    std::stable_sort(items.begin(), items.end(), [](const Json &a, const Json &b) {
        const qint64 ta = json::int64(a, "time"), tb = json::int64(b, "time");
        return ta != tb ? ta > tb : json::int64(a, "id") > json::int64(b, "id");
    });
    const QString cursor = req.query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded);
    int start = 0;
    if (!cursor.isEmpty()) {
        const auto pos = parseCursor(cursor);
        if (!pos)
            return HttpReply::fail(400, QStringLiteral("无效的游标"));
        // Finds the first item strictly after the cursor by comparing positions, not by looking
        // for the item itself, so paging goes on even if that item has been deleted since. With
        // (900,7), (900,5), (800,9) and the cursor 900:7, the loop stops at index 1.
        while (start < items.size()) {
            const qint64 t = json::int64(items[start], "time"), id = json::int64(items[start], "id");
            if (t < pos->first || (t == pos->first && id < pos->second))
                break;
            ++start;
        }
    }
    bool okSize = false;
    int size = req.query.queryItemValue(QStringLiteral("size")).toInt(&okSize);
    // A missing, malformed or non-positive size means the default of 20, and larger wishes are cut
    // to 50, so size=200 gives 50 items.
    if (!okSize || size < 1)
        size = kDefaultPage;
    size = std::min(size, kMaxPage);
    Json list = Json::array();
    // Items are shaped here, after the cut, so the user lookups are made just for the page that is
    // sent.
    for (int i = start; i < items.size() && i < start + size; ++i)
        list.push_back(shape(items[i]));
    Json data{{"list", list}};
    // The cursor names the last item handed out. With 3 items, start 0 and size 2, it points at
    // index 1; the next page starts at 2, reaches the end and carries no cursor, which tells the
    // client to stop.
    if (start + size < items.size())
        data["nextCursor"] = json::toStd(cursorAfter(items[start + size - 1]));
    return HttpReply::ok(data);
}

QString previewOf(const Json &m)
{
    // Line breaks and runs of blanks collapse to single spaces before the cut to 30 UTF-16 units,
    // so the preview stays on one line. A moment without text is described by its kind of media.
    const QString content = json::str(m, "content").simplified();
    if (!content.isEmpty())
        return content.left(30);
    return m.value("video", std::string()).empty() ? QStringLiteral("[图片]") : QStringLiteral("[视频]");
}

void addNotice(TestServer &s, const Json &m, qint64 from, const QString &type, const QString &commentText)
{
    const qint64 author = json::int64(m, "userId");
    // Authors get no notice about their own likes and comments.
    if (author == from)
        return;
    Json notice{{"id", s.nextId()},
                {"toUid", author},
                {"momentId", json::int64(m, "id")},
                {"fromUid", from},
                {"action", type == QLatin1String("like") ? "赞了你的动态" : "评论了你的动态"},
                {"type", json::toStd(type)},
                {"time", QDateTime::currentMSecsSinceEpoch()},
                {"commentText", json::toStd(commentText)},
                {"read", false}};
    s.state()["momentNotices"].push_back(notice);
    // Counted after the push, so the number sent already includes the new notice.
    moments::pushUnread(s, author, moments::unreadNotices(s, author));
}

Json noticeReply(TestServer &s, const Json &n)
{
    const qint64 from = json::int64(n, "fromUid");
    const Json user = s.publicUser(from);
    // Null once the moment has been deleted; its notices stay in the list. The preview then falls
    // back to the notice's own "preview" text, as the welcome notice has, or to the wording for a
    // deleted moment.
    const Json *m = moments::find(s, json::int64(n, "momentId"));
    return Json{{"id", json::int64(n, "id")},
                {"momentId", json::int64(n, "momentId")},
                {"fromUid", from},
                {"fromName", user.value("nickname", std::string())},
                {"fromAvatar", absolute(s, user.value("avatar", Json("")))},
                {"action", n.value("action", std::string())},
                {"time", json::int64(n, "time")},
                {"commentText", n.value("commentText", std::string())},
                {"momentPreview", m ? json::toStd(previewOf(*m))
                                    : n.value("preview", json::toStd(QStringLiteral("该动态已删除")))},
                {"type", n.value("type", std::string())}};
}

// A JSON list of user ids, or nothing when it holds anything else.
std::optional<Json> idList(const Json &v)
{
    // Null, which is also what callers pass for an absent field, counts as an empty list, so the
    // request needs these lists just when its rule uses them.
    if (v.is_null())
        return Json::array();
    if (!v.is_array())
        return std::nullopt;
    Json out = Json::array();
    for (const Json &e : v) {
        // One bad element rejects the whole list, so a wrong id is reported and not silently
        // dropped from an audience.
        if (!e.is_number_integer())
            return std::nullopt;
        out.push_back(e);
    }
    return out;
}

// Runs all its checks before drawing an id or touching the state, so a refused request leaves
// nothing behind. A moment needs text, pictures or a video, and pictures and a video exclude each
// other.
HttpReply createMoment(TestServer &s, const HttpRequest &req)
{
    const auto body = req.json();
    if (!body || !body->is_object())
        return HttpReply::fail(400, QStringLiteral("请求格式错误"));
    static const QStringList rules{QStringLiteral("public"), QStringLiteral("friends"), QStringLiteral("private"),
                                   QStringLiteral("excludeSome"), QStringLiteral("includeSome")};
    const QString visibility = json::str(*body, "visibility");
    const Json images = body->value("images", Json::array());
    const auto include = idList(body->value("includeUserIds", Json()));
    const auto exclude = idList(body->value("excludeUserIds", Json()));
    if (!rules.contains(visibility) || !images.is_array() || images.size() > kMaxImages || !include || !exclude)
        return HttpReply::fail(400, QStringLiteral("参数错误"));
    for (const Json &i : images)
        if (!i.is_string() || i.get<std::string>().empty())
            return HttpReply::fail(400, QStringLiteral("图片地址无效"));
    const QString content = json::str(*body, "content");
    const QString video = json::str(*body, "video");
    // Trimming serves this test alone: text of blanks counts as empty, but accepted text is stored
    // with its spacing as sent.
    if (content.trimmed().isEmpty() && images.empty() && video.isEmpty())
        return HttpReply::fail(400, QStringLiteral("内容不能为空"));
    if (!images.empty() && !video.isEmpty())
        return HttpReply::fail(400, QStringLiteral("图片和视频不能同时发布"));
    const qint64 id = s.nextId();
    s.state()["moments"].push_back(Json{{"id", id},
                                        {"userId", req.uid},
                                        {"content", json::toStd(content)},
                                        {"images", images},
                                        {"video", json::toStd(video)},
                                        {"visibility", json::toStd(visibility)},
                                        {"includeUserIds", *include},
                                        {"excludeUserIds", *exclude},
                                        {"time", QDateTime::currentMSecsSinceEpoch()},
                                        {"likes", Json::array()},
                                        {"comments", Json::array()}});
    return HttpReply::ok(Json{{"id", id}});
}

// "/api/moments/<id>" and "/api/moments/<id>/<action>"; id 0 when the path is no such form.
qint64 momentIdOf(const QString &path, QString &action)
{
    // At most 18 digits, so the number fits a qint64 and the conversion below cannot overflow.
    // "/api/moments/42/like" gives id 42 and action "like"; "/api/moments/42" gives 42 and an
    // empty action.
    static const QRegularExpression form(QStringLiteral("^/api/moments/(\\d{1,18})(?:/(like|comment))?$"));
    const auto m = form.match(path);
    if (!m.hasMatch())
        return 0;
    action = m.captured(2);
    return m.captured(1).toLongLong();
}

HttpReply momentAction(TestServer &s, const HttpRequest &req)
{
    QString action;
    const qint64 id = momentIdOf(req.path, action);
    Json *m = id ? moments::find(s, id) : nullptr;
    // A moment hidden from the requester gets the same answer as one that does not exist, so the
    // reply does not reveal it.
    if (!m || !visibleTo(s, *m, req.uid))
        return HttpReply::fail(404, QStringLiteral("动态不存在"));
    if (req.method == QLatin1String("DELETE") && action.isEmpty()) {
        if (json::int64(*m, "userId") != req.uid)
            return HttpReply::fail(403, QStringLiteral("只能删除自己的动态"));
        Json &all = s.state()["moments"];
        Json kept = Json::array();
        for (const Json &x : all)
            if (json::int64(x, "id") != id)
                kept.push_back(x);
        // Replacing the array invalidates `m`, which points into the old one, so the function
        // returns without using it again.
        all = kept;
        return HttpReply::ok();
    }
    if (action == QLatin1String("like")) {
        Json &likes = (*m)["likes"];
        if (!likes.is_array())
            likes = Json::array();
        // Remembered so that liking twice is accepted but adds neither a second entry nor a second
        // notice.
        const bool had = listed(likes, req.uid);
        if (req.method == QLatin1String("DELETE")) {
            // Taking back a like that was never given simply rebuilds the same list and answers
            // ok.
            Json kept = Json::array();
            for (const Json &u : likes)
                if (json::intOpt(u) != req.uid)
                    kept.push_back(u);
            likes = kept;
        } else if (!had) {
            likes.push_back(req.uid);
            addNotice(s, *moments::find(s, id), req.uid, QStringLiteral("like"), QString());
        }
        return HttpReply::ok();
    }
    if (action == QLatin1String("comment") && req.method == QLatin1String("POST")) {
        const auto body = req.json();
        const QString text = body ? json::str(*body, "text") : QString();
        // A missing body also ends here, because its text is empty; that is what makes the later
        // uses of `body->` valid.
        if (text.trimmed().isEmpty())
            return HttpReply::fail(400, QStringLiteral("评论内容不能为空"));
        Json comment{{"id", s.nextId()}, {"userId", req.uid}, {"text", json::toStd(text)}};
        // Absent or null reply fields are not stored, and commentReply then sends them as null.
        for (const char *key : {"replyToUserId", "replyToCommentId"})
            if (body->contains(key) && !(*body)[key].is_null())
                comment[key] = json::intOpt((*body)[key]).value_or(0);
        const qint64 commentId = json::int64(comment, "id");
        Json &comments = (*m)["comments"];
        if (!comments.is_array())
            comments = Json::array();
        comments.push_back(comment);
        addNotice(s, *moments::find(s, id), req.uid, QStringLiteral("comment"), text);
        return HttpReply::ok(Json{{"id", commentId}});
    }
    return HttpReply::fail(404, QStringLiteral("接口不存在"), 404);
}

// A picture of a landscape in one of eight palettes, with its name written on it: enough
// to tell the demo's pictures apart.
QByteArray momentPicture(const QString &name)
{
    static QHash<QString, QByteArray> cache;
    // A name is drawn once per process; later requests get the same bytes from the cache.
    if (auto it = cache.constFind(name); it != cache.constEnd())
        return *it;
    static const QColor skies[][2] = {{{0x8E, 0xC5, 0xFC}, {0xE0, 0xC3, 0xFC}}, {{0xFF, 0xB3, 0x47}, {0xFF, 0xCC, 0x33}},
                                      {{0x43, 0xE9, 0x7B}, {0x38, 0xF9, 0xD7}}, {{0xFA, 0x70, 0x9A}, {0xFE, 0xE1, 0x40}},
                                      {{0x30, 0xCF, 0xD0}, {0x33, 0x08, 0x67}}, {{0xA1, 0x8C, 0xD1}, {0xFB, 0xC2, 0xEB}},
                                      {{0x66, 0x7E, 0xEA}, {0x76, 0x4B, 0xA2}}, {{0xF6, 0xD3, 0x65}, {0xFD, 0xA0, 0x85}}};
    // The hash drives the whole picture, so a name keeps its look within a run. A hash of 19, for
    // example, picks palette 3, since 19 % 8 is 3.
    const uint h = qHash(name);
    const auto &sky = skies[h % 8];
    QImage img(720, 720, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 720);
    g.setColorAt(0, sky[0]);
    g.setColorAt(1, sky[1]);
    p.fillRect(img.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    // The disc's centre lies between x 160 and 559, so with its radius of 70 it stays inside the
    // 720-pixel picture.
    p.drawEllipse(QPointF(160 + (h >> 3) % 400, 180), 70, 70);
    for (int layer = 0; layer < 2; ++layer) {
        QPainterPath hills;
        hills.moveTo(0, 720);
        // The second layer sits 90 pixels lower and is drawn later and darker, so it reads as the
        // nearer range.
        const int base = 470 + layer * 90;
        // Seven points, one every 120 pixels, each raised by 0 to 112 pixels in steps of 28. Layer
        // 0 shifts the hash by 0 to 6 bits and layer 1 by 5 to 11, which gives the two outlines
        // different shapes. A remainder of 3 in layer 0 puts a point at y 470 - 84 = 386.
        for (int x = 0; x <= 720; x += 120)
            hills.lineTo(x, base - int(((h >> (layer * 5 + x / 120)) % 5) * 28));
        hills.lineTo(720, 720);
        hills.closeSubpath();
        p.setBrush(QColor(0, 0, 0, 50 + layer * 40));
        p.drawPath(hills);
    }
    QFont f = p.font();
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 600, 720, 100), Qt::AlignCenter, name);
    // Ends the drawing before the image is encoded.
    p.end();
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    cache.insert(name, png);
    return png;
}

} // namespace

namespace moments {

// Returns a pointer into the stored array, so changes through it are kept. It holds until the
// array gains or loses an element; look the moment up again after that. Null when no moment has
// the id.
Json *find(TestServer &server, qint64 momentId)
{
    ensureState(server);
    for (Json &m : server.state()["moments"])
        if (json::int64(m, "id") == momentId)
            return &m;
    return nullptr;
}

int unreadNotices(TestServer &server, qint64 uid)
{
    ensureState(server);
    int n = 0;
    // A notice without a "read" field counts as unread.
    for (const Json &notice : server.state()["momentNotices"])
        if (json::int64(notice, "toUid") == uid && !notice.value("read", false))
            ++n;
    return n;
}

// Sends the total the client should show, not a difference, so a lost or repeated frame does not
// make the count drift. It stores nothing.
void pushUnread(TestServer &server, qint64 uid, int unread)
{
    server.pushFrame(uid, Json{{"type", "MOMENTS_NOTIFY"}, {"data", Json{{"unread", unread}}}});
}

void deliverDemoNotify(TestServer &server, WsConn &conn)
{
    // Outside the demo, or while the connection has no user, nothing is seeded and nothing is
    // sent.
    if (!server.demo() || !conn.uid)
        return;
    // Must stay ahead of ensureState, as in `ready`; otherwise the first connection would mark the
    // demo data as loaded without loading it.
    seedDemoOnce(server);
    ensureState(server);
    // Once per user: 小霁 greets a newcomer with a notice, so the feed's banner shows.
    const qint64 bot = json::int64(server.state(), "botUserId", 10002);
    if (conn.uid != bot && firstDemoServing(server, "momentsWelcomed", std::to_string(conn.uid))) {
        // Belongs to no moment: momentId is 0 and the text to show travels in "preview", which
        // noticeReply uses when its lookup finds nothing.
        Json notice{{"id", server.nextId()},
                    {"toUid", conn.uid},
                    {"momentId", 0},
                    {"fromUid", bot},
                    {"action", "欢迎你来到朋友圈"},
                    {"type", "comment"},
                    {"time", QDateTime::currentMSecsSinceEpoch()},
                    {"commentText", "发一条动态，和朋友们打个招呼吧～"},
                    {"preview", "欢迎来到霁讯朋友圈！"},
                    {"read", false}};
        server.state()["momentNotices"].push_back(notice);
    }
    const int unread = unreadNotices(server, conn.uid);
    // Goes to this connection alone, unlike pushUnread, which addresses the user. With nothing
    // unread no frame is sent.
    if (unread > 0)
        conn.send(Json{{"type", "MOMENTS_NOTIFY"}, {"data", Json{{"unread", unread}}}});
}

// Appends the fixture to what is already stored, so a second call would add its moments and
// notices again. Moments keep the fields the fixture gives them, while comments and notices get
// fresh ids from the server.
void seed(TestServer &server, const Json &fixture)
{
    ensureState(server);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Fixture times are ages, so the demo looks recent whenever it starts: agoMinutes 90 becomes
    // now minus 5,400,000 ms. One shared `now` keeps the entries in their intended order.
    const auto timeOf = [now](const Json &entry) { return now - json::int64(entry, "agoMinutes") * kMinuteMs; };
    Json &st = server.state();
    for (const Json &m : fixture.value("moments", Json::array())) {
        Json stored = m;
        stored.erase("agoMinutes");
        stored["time"] = timeOf(m);
        Json comments = Json::array();
        for (const Json &c : m.value("comments", Json::array())) {
            Json comment = c;
            comment["id"] = server.nextId();
            comments.push_back(comment);
        }
        stored["comments"] = comments;
        // Fills in what the fixture may leave out, so stored moments have the same basic shape as
        // published ones.
        if (!stored.contains("likes"))
            stored["likes"] = Json::array();
        if (!stored.contains("visibility"))
            stored["visibility"] = "friends";
        st["moments"].push_back(stored);
    }
    const Json covers = fixture.value("covers", Json::object());
    // Covers are keyed by the user id as text, and an entry here overwrites one already stored for
    // that user.
    for (auto it = covers.begin(); it != covers.end(); ++it)
        st["momentCovers"][it.key()] = it.value();
    for (const Json &n : fixture.value("notices", Json::array())) {
        Json notice = n;
        notice.erase("agoMinutes");
        notice["id"] = server.nextId();
        notice["time"] = timeOf(n);
        notice["read"] = false;
        st["momentNotices"].push_back(notice);
    }
}

} // namespace moments

void registerMomentsRoutes(TestServer &server)
{
    TestServer *s = &server;
    // Every handler starts here: signed in, demo moments seeded, collections in place.
    const auto ready = [s](const HttpRequest &req) {
        // This order matters: seeding looks for the absence of a key that the next call creates.
        // Both run even for a request that is then refused as not signed in.
        seedDemoOnce(*s);
        ensureState(*s);
        return req.uid != 0;
    };

    server.route(QStringLiteral("GET"), QStringLiteral("/api/moments/feed"), [s, ready](const HttpRequest &req) {
        if (!ready(req))
            return notSignedIn();
        QList<Json> items;
        for (const Json &m : s->state()["moments"]) {
            const qint64 author = json::int64(m, "userId");
            // Stricter than visibleTo alone: a stranger's public moment can be opened on that
            // user's page but does not enter the feed. The list holds copies, so sorting it in
            // page leaves the stored order untouched.
            if ((author == req.uid || areFriends(*s, author, req.uid)) && visibleTo(*s, m, req.uid))
                items.append(m);
        }
        return page(req, items, [s, &req](const Json &m) { return momentReply(*s, m, req.uid); });
    });

    server.route(QStringLiteral("GET"), QStringLiteral("/api/moments/user/*"), [s, ready](const HttpRequest &req) {
        if (!ready(req))
            return notSignedIn();
        bool ok = false;
        // The last path segment is the user: ".../user/42" gives 42. Text that is no number and an
        // unknown id both end in the 404 below.
        const qint64 uid = req.path.section(u'/', -1).toLongLong(&ok);
        if (!ok || !s->userById(uid))
            return HttpReply::fail(404, QStringLiteral("用户不存在"));
        QList<Json> items;
        for (const Json &m : s->state()["moments"])
            if (json::int64(m, "userId") == uid && visibleTo(*s, m, req.uid))
                items.append(m);
        return page(req, items, [s, &req](const Json &m) { return momentReply(*s, m, req.uid); });
    });

    server.route(QStringLiteral("POST"), QStringLiteral("/api/moments"), [s, ready](const HttpRequest &req) {
        if (!ready(req))
            return notSignedIn();
        return createMoment(*s, req);
    });

    // Both methods share one handler, and momentAction tells deleting, liking, unliking and
    // commenting apart by method and path.
    for (const QString &method : {QStringLiteral("POST"), QStringLiteral("DELETE")})
        server.route(method, QStringLiteral("/api/moments/*"), [s, ready](const HttpRequest &req) {
            if (!ready(req))
                return notSignedIn();
            return momentAction(*s, req);
        });

    server.route(QStringLiteral("GET"), QStringLiteral("/api/moments/cover"), [s, ready](const HttpRequest &req) {
        if (!ready(req))
            return notSignedIn();
        // The covers object is in place after `ready`; a user without a cover gets null, not an
        // empty address.
        const Json url = s->state()["momentCovers"].value(std::to_string(req.uid), Json());
        return HttpReply::ok(Json{{"coverUrl", url.is_null() ? Json() : Json(absolute(*s, url))}});
    });

    server.route(QStringLiteral("PUT"), QStringLiteral("/api/moments/cover"), [s, ready](const HttpRequest &req) {
        if (!ready(req))
            return notSignedIn();
        const auto body = req.json();
        const QString url = body ? json::str(*body, "coverUrl") : QString();
        if (url.isEmpty())
            return HttpReply::fail(400, QStringLiteral("封面地址无效"));
        s->state()["momentCovers"][std::to_string(req.uid)] = json::toStd(url);
        return HttpReply::ok();
    });

    server.route(QStringLiteral("GET"), QStringLiteral("/api/moments/notify"), [s, ready](const HttpRequest &req) {
        if (!ready(req))
            return notSignedIn();
        QList<Json> items;
        // Read notices are listed too; the "read" flag affects the unread count alone.
        for (const Json &n : s->state()["momentNotices"])
            if (json::int64(n, "toUid") == req.uid)
                items.append(n);
        return page(req, items, [s](const Json &n) { return noticeReply(*s, n); });
    });

    server.route(QStringLiteral("POST"), QStringLiteral("/api/moments/notify/readAll"), [s, ready](const HttpRequest &req) {
        if (!ready(req))
            return notSignedIn();
        // Iterates by reference so that the flag is set in the stored notices. The user's next
        // unread count then starts from zero.
        for (Json &n : s->state()["momentNotices"])
            if (json::int64(n, "toUid") == req.uid)
                n["read"] = true;
        return HttpReply::ok();
    });

    // A test control: pushes MOMENTS_NOTIFY {"unread": n} to a user ({"uid", "unread"}).
    server.route(QStringLiteral("POST"), QStringLiteral("/control/momentsNotify"), [s](const HttpRequest &req) {
        // A missing body is treated as an empty object, and the check on the user id then answers
        // it with a 400.
        const Json body = req.json().value_or(Json::object());
        const qint64 uid = json::int64(body, "uid");
        if (uid <= 0)
            return HttpReply::fail(400, QStringLiteral("缺少用户"));
        // Sends the number as given, without adding notices, so a test can show a count that the
        // stored notices do not back.
        moments::pushUnread(*s, uid, int(json::int64(body, "unread")));
        return HttpReply::ok();
    });

    // The demo's pictures, drawn on request.
    server.route(QStringLiteral("GET"), QStringLiteral("/uploads/moments/*"), [](const HttpRequest &req) {
        // The pattern limits what gets drawn and cached to names of 1 to 40 lowercase letters,
        // digits and hyphens; "sea-1.png" draws a picture labelled "sea-1".
        static const QRegularExpression name(QStringLiteral("^/uploads/moments/([a-z0-9-]{1,40})\\.png$"));
        const auto m = name.match(req.path);
        if (!m.hasMatch())
            return HttpReply::raw(404, "not found", "text/plain");
        return HttpReply::file(req, momentPicture(m.captured(1)), "image/png");
    });
}
