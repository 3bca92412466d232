// The rules the message menus and file bubbles share: which actions a message offers,
// the recall frame, the save source and the proposed file name, the forward targets, and
// the per-message downloaded file (its own path, kept out of frames, forwards and backups).
#include "chat_store_fixture.h"

#include "core/backup/im_backup_service.h"
#include "core/forward/forward_service.h"
#include "core/forward/forward_targets.h"
#include "core/media/message_files.h"
#include "core/models/message_actions.h"
#include "core/store/chat_selection_controller.h"
#include "platform/system_opener.h"
#include "platform/system_shell.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <limits>

using namespace chattest;

namespace {

// Stands in for both the send time and the current time handed to the rules, so a message's age is
// exact and the wall clock plays no part.
const qint64 kNow = 1700000000000;

// The id m1 and the conversation kBobConv are fixed, and the expected fallback names such as
// file_m1.dat rest on that id. The receiver defaults to kBob even when kBob is the sender, so a
// peer's message is told from an own one by its sender.
MessageModel msg(const QString &type, qint64 from, qint64 ts = kNow, const QString &payload = QStringLiteral("{}"),
                 qint64 to = kBob)
{
    return MessageModel(QStringLiteral("m1"), kBobConv, from, to, type, payload, ts, QStringLiteral("sent"));
}

// Building the payload through the JSON writer escapes the content properly; the Windows path in
// sourcesAndNames has backslashes that pasted text would turn into broken escapes.
QString payloadWith(const QString &content)
{
    return json::dumpString(Json{{"content", json::toStd(content)}});
}

// Creates the parent folders first, as opening a file for writing does not. QVERIFY in a helper
// returns from the helper alone: the failure is recorded, but the calling test runs on.
void touchFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Each slot named with _data fills the table for the slot of the same name, which then runs once
// per row. The tests share the store and the download folder, and init clears both before every
// row, so no row may count on what another left behind.
class MessageRulesTest : public ChatStoreFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { start(); }
    void init()
    {
        reset();
        // freePaths needs its first name to be free, so files of earlier rows must go.
        // ownPathStaysInside leaves a link to /etc in this folder; Qt removes such a link itself
        // and does not descend into its target.
        QDir(MessageFiles::downloadFolder()).removeRecursively();
    }

    void actions_data();
    void actions();
    void mobileActions_data();
    void mobileActions();
    void copiedText_data();
    void copiedText();
    void recallFrame();
    void sourcesAndNames_data();
    void sourcesAndNames();
    void forwardTargets();
    void roomSelection();
    void freePaths();
    void ownPathStaysInside_data();
    void ownPathStaysInside();
    void executables_data();
    void executables();
    void pathNeverComesFromOutside();
};

// The expected actions are one space-separated string, so their order in the menu is checked along
// with their presence. ageMs is subtracted from kNow to give the message its timestamp.
void MessageRulesTest::actions_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("own");
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("actions");
    // 240000 + 59000 = 299000 ms, one second short of the five minutes at which recall ends.
    const qint64 justUnder = 4 * 60000 + 59000;
    const QString sent = QStringLiteral("sent");
    QTest::newRow("own text 4:59") << "text" << true << justUnder << sent << "reply copy delete recall forward multi_select";
    // At exactly 300000 ms recall is already gone, so the limit itself lies outside the window.
    QTest::newRow("own text 5:00") << "text" << true << qint64(300000) << sent << "reply copy delete forward multi_select";
    QTest::newRow("peer text fresh") << "text" << false << qint64(0) << sent << "reply copy delete forward multi_select";
    QTest::newRow("own image") << "image" << true << qint64(1000) << sent
                               << "reply copy_image delete recall forward save_as multi_select";
    QTest::newRow("peer voice") << "voice" << false << qint64(1000) << sent << "reply delete multi_select";
    QTest::newRow("own voice") << "voice" << true << qint64(1000) << sent << "reply delete recall multi_select";
    QTest::newRow("peer video") << "video" << false << qint64(1000) << sent << "reply delete forward save_as multi_select";
    QTest::newRow("peer file") << "file" << false << qint64(1000) << sent
                               << "reply delete forward save_as open_folder multi_select";
    QTest::newRow("peer sticker") << "sticker" << false << qint64(1000) << sent << "reply delete forward multi_select";
    // Never delivered: nothing to recall.
    QTest::newRow("own text failed") << "text" << true << qint64(1000) << "failed"
                                     << "reply copy delete forward multi_select";
    // Failing takes away recall and nothing else: the file can still be saved and its folder
    // opened.
    QTest::newRow("own file failed") << "file" << true << qint64(1000) << "failed"
                                     << "reply delete forward save_as open_folder multi_select";
    // A message still on its way can be recalled; among the statuses in this table, failed is the
    // one that rules it out.
    QTest::newRow("own text sending") << "text" << true << qint64(1000) << "sending"
                                      << "reply copy delete recall forward multi_select";
    // Times a hostile server may stamp: no overflow, the far past is not recent.
    QTest::newRow("own text stamped far back") << "text" << true << std::numeric_limits<qint64>::max() << sent
                                               << "reply copy delete forward multi_select";
    // The negative age makes the timestamp kNow + (max - kNow), exactly the largest qint64. A rule
    // that added five minutes to the timestamp would overflow here, while kNow minus the timestamp
    // still fits. The result is a negative age, which counts as recent, so recall stays.
    QTest::newRow("own text stamped far ahead") << "text" << true << -(std::numeric_limits<qint64>::max() - kNow) << sent
                                                << "reply copy delete recall forward multi_select";
}

void MessageRulesTest::actions()
{
    QFETCH(QString, type);
    QFETCH(bool, own);
    QFETCH(qint64, ageMs);
    QFETCH(QString, status);
    MessageModel m = msg(type, own ? kMe : kBob, kNow - ageMs);
    m.status = status;
    // QTEST compares with the current row's column of that name. The list is joined first, so a
    // missing, doubled or misplaced action all show up as a different string.
    QTEST(MessageActions::actionsFor(m, kMe, kNow).join(u' '), "actions");
    // The menus show labels, not these ids, so an action that is offered without a label would be
    // a blank entry.
    for (const QString &a : MessageActions::actionsFor(m, kMe, kNow))
        QVERIFY(!MessageActions::label(a).isEmpty());
}

// Here a payload column takes the place of the status column: the upload state is read from flags
// inside the payload.
void MessageRulesTest::mobileActions_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("own");
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("actions");
    const qint64 justUnder = 4 * 60000 + 59000;
    QTest::newRow("own text 4:59") << "text" << true << justUnder << "{}"
                                   << "reply copy delete recall forward multi_select";
    QTest::newRow("own text 5:00") << "text" << true << qint64(300000) << "{}" << "reply copy delete forward multi_select";
    QTest::newRow("peer image") << "image" << false << qint64(1000) << "{}" << "reply delete forward multi_select";
    // The uploading flag changes the menu for files alone; an image with the same flag keeps its
    // ordinary actions, recall included.
    QTest::newRow("uploading image") << "image" << true << qint64(1000) << R"({"uploading":true})"
                                     << "reply delete recall forward multi_select";
    QTest::newRow("uploading file") << "file" << true << qint64(1000) << R"({"uploading":true})" << "cancel_upload";
    // Both flags are set, and failed wins: there is no running upload left to cancel, so delete is
    // all that is offered.
    QTest::newRow("failed file") << "file" << true << qint64(1000) << R"({"uploading":true,"failed":true})"
                                 << "delete";
    // This is valid JSON, but an array has no keys to look the flags up by. It must be taken as a
    // file with no upload state rather than break the menu.
    QTest::newRow("file payload not an object") << "file" << false << qint64(1000) << "[true]"
                                                << "reply delete forward multi_select";
    // The mobile menu forwards voice messages, whereas the list in actions_data leaves forward out
    // for them; the two rule sets are not interchangeable.
    QTest::newRow("peer voice") << "voice" << false << qint64(1000) << "{}" << "reply delete forward multi_select";
}

// What the mobile menu offers: up to six actions, or the two file states alone.
void MessageRulesTest::mobileActions()
{
    QFETCH(QString, type);
    QFETCH(bool, own);
    QFETCH(qint64, ageMs);
    QFETCH(QString, payload);
    // msg leaves the status at sent, so the uploading and failed cases are decided by the payload
    // and not by the message's status.
    const MessageModel m = msg(type, own ? kMe : kBob, kNow - ageMs, payload);
    QTEST(MessageActions::mobileActionsFor(m, kMe, kNow).join(u' '), "actions");
}

void MessageRulesTest::copiedText_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("text");
    QTest::newRow("text") << "text" << R"({"content":"你好"})" << "你好";
    // Content made up of spaces counts as no content, and the fallback is the payload text
    // unchanged, with its two spaces still in place.
    QTest::newRow("blank content, whole payload") << "text" << R"({"content":"  "})" << R"({"content":"  "})";
    // Text that does not parse is handed back as it is, so a payload of bare words can still be
    // copied.
    QTest::newRow("not json") << "text" << "plain words" << "plain words";
}

void MessageRulesTest::copiedText()
{
    QFETCH(QString, type);
    QFETCH(QString, payload);
    QTEST(MessageActions::extractText(msg(type, kBob, kNow, payload)), "text");
}

// Sent through the real link; the server receives exactly these bytes.
void MessageRulesTest::recallFrame()
{
    MessageModel priv = msg("text", kMe);
    priv.msgId = QStringLiteral("7001");
    // Built in full because msg ties its messages to kBobConv. recallFrame is given nothing but
    // the message, so it has to tell a group from a private chat by the message's own fields.
    MessageModel group(QStringLiteral("7002"), kGroup, kMe, 0, QStringLiteral("text"), QStringLiteral("{}"), kNow,
                       QStringLiteral("sent"));
    WSClient::instance().send(MessageActions::recallFrame(priv));
    WSClient::instance().send(MessageActions::recallFrame(group));
    // Waiting for the second frame is enough: both go over one link in order, so the private frame
    // has arrived by the time the group frame has.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.framesOfType(QStringLiteral("RECALL_GROUP")).size(), 1, 10000);
    // Comparing raw bytes fixes the key order and the types too: convId goes out as a number,
    // msgId as a string. value(0) yields an empty frame if none came, so the comparison fails
    // instead of reading past the list.
    QCOMPARE(m_server.framesOfType(QStringLiteral("RECALL_PRIVATE")).value(0).raw,
             QByteArray(R"({"type":"RECALL_PRIVATE","data":{"convId":700000042,"msgId":"7001"}})"));
    QCOMPARE(m_server.framesOfType(QStringLiteral("RECALL_GROUP")).value(0).raw,
             QByteArray(R"({"type":"RECALL_GROUP","data":{"convId":3001,"msgId":"7002"}})"));
}

// An empty source means the message has nothing to save; the name column of such a row is not
// looked at.
void MessageRulesTest::sourcesAndNames_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("own");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    // The query stays in the source, since the download may need it, but is cut from the proposed
    // name.
    QTest::newRow("https with name") << "image" << false << "https://cdn.example.com/a/b/photo.jpg?sig=1"
                                     << "https://cdn.example.com/a/b/photo.jpg?sig=1" << "photo.jpg";
    // A name without an extension gets one by message type: png for an image, mp4 for a video and
    // dat for a file, as this row and the next two show.
    QTest::newRow("https without extension") << "image" << false << "https://cdn.example.com/i/abc123"
                                             << "https://cdn.example.com/i/abc123" << "abc123.png";
    QTest::newRow("video without extension") << "video" << false << "https://x.cn/v/clip" << "https://x.cn/v/clip"
                                             << "clip.mp4";
    QTest::newRow("file without extension") << "file" << false << "https://x.cn/f/README" << "https://x.cn/f/README"
                                            << "README.dat";
    // Nothing follows the last slash, so there is no name to take and the message id supplies one:
    // m1 gives file_m1.dat.
    QTest::newRow("trailing slash") << "file" << false << "https://x.cn/f/" << "https://x.cn/f/" << "file_m1.dat";
    // 81 letters plus .png make 85 characters, over the limit of 80. The name is replaced by the
    // one built from the id, not cut short, and still ends in .png.
    QTest::newRow("name over 80") << "image" << false << "https://x.cn/" + QString(81, u'n') + ".png"
                                  << "https://x.cn/" + QString(81, u'n') + ".png" << "file_m1.png";
    // The address is found inside running text and ends at the space, so the words around it reach
    // neither the source nor the name.
    QTest::newRow("first url in text") << "file" << false << "见 https://x.cn/doc.pdf 谢谢" << "https://x.cn/doc.pdf"
                                       << "doc.pdf";
    // A local path is accepted as a source when the message is one's own, because the path was
    // then written on this side.
    QTest::newRow("own unix path") << "image" << true << "/home/me/pic.png" << "/home/me/pic.png" << "pic.png";
    // The name is what follows the last backslash, so Windows separators must be understood
    // whatever system the test runs on.
    QTest::newRow("own windows path") << "file" << true << "C:\\Users\\me\\a.docx" << "C:\\Users\\me\\a.docx"
                                      << "a.docx";
    QTest::newRow("peer path refused") << "image" << false << "/etc/passwd" << "" << "";
    QTest::newRow("peer file url refused") << "file" << false << "file:///etc/passwd" << "" << "";
    QTest::newRow("plain text") << "file" << false << "report" << "" << "";
}

void MessageRulesTest::sourcesAndNames()
{
    QFETCH(QString, type);
    QFETCH(bool, own);
    QFETCH(QString, content);
    QFETCH(QString, source);
    const MessageModel m = msg(type, own ? kMe : kBob, kNow, payloadWith(content));
    QCOMPARE(MessageActions::pickSaveSource(m, own), source);
    // With no source there is no name to propose, so rows that expect a refusal stop at the source
    // comparison.
    if (!source.isEmpty())
        QTEST(MessageActions::suggestFileName(m, source), "name");
}

// Merges conversations, friends and groups into one list of rows, filters it by a search text,
// then turns chosen keys back into targets. Keys read u: plus the user id or g: plus the group id,
// which is how a friend and his conversation are seen to be the same target.
void MessageRulesTest::forwardTargets()
{
    Conversation bobConv = Conversation::empty();
    bobConv.convId = kBobConv;
    bobConv.targetId = kBob;
    bobConv.name = QStringLiteral("Bob");
    Conversation system = Conversation::empty();
    system.convId = SystemConvId;
    system.type = ConversationType::System;
    system.name = QStringLiteral("系统通知");
    Conversation pinnedGroup = Conversation::empty();
    pinnedGroup.convId = kGroup;
    pinnedGroup.type = ConversationType::Group;
    pinnedGroup.targetId = kGroup;
    pinnedGroup.name = QStringLiteral("zeta");
    pinnedGroup.pinned = true;
    // Bob is here as well as in the conversations: the conversation's name Bob beats bob, while
    // the avatar comes from here. For the others a remark goes before the name, and 203, which has
    // neither, falls back to a name made from its id.
    QMap<qint64, Json> friends{{kBob, Json{{"name", "bob"}, {"avatar", "https://a/b.png"}}},
                               {201, Json{{"remark", "xaby"}, {"name", "ignored"}}},
                               {202, Json{{"name", "Ba"}}},
                               {203, Json::object()},
                               {204, Json{{"remark", ""}, {"name", "empty remark"}}}};
    // kGroup repeats the pinned conversation and must not appear again as dup. The second group
    // has title instead of name, and either key has to serve.
    QMap<qint64, Json> groups{{kGroup, Json{{"name", "dup"}}}, {3002, Json{{"title", "Alpha"}}}};

    // The pinned group is passed last yet must come out first. Of the rows without a conversation,
    // the empty name sorts first, then alpha, ba, xaby and the Chinese fallback name.
    const QList<ForwardItem> items = ForwardTargets::build({bobConv, system, pinnedGroup}, friends, groups);
    QStringList order;
    for (const ForwardItem &i : items)
        order.append(i.key + u'=' + i.name);
    // Conversations first (pinned first), then the rest by lower-cased name; each target
    // once; no system notices; an empty remark is an empty name.
    QCOMPARE(order.join(u','), QStringLiteral("g:3001=zeta,u:42=Bob,u:204=,g:3002=Alpha,u:202=Ba,u:201=xaby,u:203=用户203"));
    QCOMPARE(items[1].avatar, QStringLiteral("https://a/b.png"));

    QStringList shown;
    // The search text is trimmed and its case ignored, then sought anywhere in the name: ab is
    // found within xaby, but not in Ba or Alpha.
    for (const ForwardItem &i : items)
        if (ForwardTargets::matches(i, QStringLiteral(" AB ")))
            shown.append(i.name);
    QCOMPARE(shown, QStringList{QStringLiteral("xaby")});

    // A chosen row hidden by the search is still a target; rows without a conversation
    // get the private id or the group id; a key whose row is gone gives nothing.
    const QList<ForwardTarget> targets = ForwardTargets::selectedTargets(
        items, {QStringLiteral("u:202"), QStringLiteral("g:3002"), QStringLiteral("u:42"), QStringLiteral("u:999")}, kMe);
    // Four keys go in and three targets come out, as u:999 matches no row. The targets follow the
    // order of the list, Bob, Alpha, Ba, not the order in which the keys were given.
    QCOMPARE(targets.size(), 3);
    QCOMPARE(targets[0].convId, kBobConv);
    QCOMPARE(targets[1].convId, qint64(3002));
    QVERIFY(targets[1].isGroup);
    // Friend 202 has no conversation yet, so its id is worked out from both user ids; this is why
    // selectedTargets needs kMe.
    QCOMPARE(targets[2].convId, PrivateConvId(kMe, 202));
    QCOMPARE(targets[2].targetId, qint64(202));
}

// The mobile room's selection: nothing outside selection mode; select-all of ids that are
// all selected takes exactly those away; an empty list changes nothing but still tells.
void MessageRulesTest::roomSelection()
{
    ChatSelectionController sel(ChatSelectionController::Rules::Room, nullptr);
    QSignalSpy changed(&sel, &ChatSelectionController::changed);
    // enter has not been called yet, so both calls must leave the selection empty and also stay
    // silent; the spy would count a needless signal.
    sel.toggle(QStringLiteral("a"));
    sel.toggleSelectAll({QStringLiteral("a")});
    QCOMPARE(sel.selectedCount(), 0);
    QCOMPARE(changed.size(), 0);

    // Entering with an id selects it at once, so c stands first and the ids added by select-all
    // follow in their order.
    sel.enter(QStringLiteral("c"));
    sel.toggleSelectAll({QStringLiteral("a"), QStringLiteral("b")});
    QCOMPARE(sel.selectedIds(), (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(sel.isAllSelected({QStringLiteral("a"), QStringLiteral("b")}));
    // No ids at all do not count as all selected, although a plain loop over an empty list would
    // say so.
    QVERIFY(!sel.isAllSelected({}));
    sel.toggleSelectAll({QStringLiteral("a"), QStringLiteral("b")});
    QCOMPARE(sel.selectedIds(), QStringList{QStringLiteral("c")});
    // The count is taken just before the call, so the check after it sees exactly one signal from
    // the empty list.
    const qsizetype told = changed.size();
    sel.toggleSelectAll({});
    QCOMPARE(sel.selectedIds(), QStringList{QStringLiteral("c")});
    QCOMPARE(changed.size(), told + 1);
    sel.exit();
    QVERIFY(!sel.isSelecting());
    QCOMPARE(sel.selectedCount(), 0);
}

// Each step adds one more obstacle on disk or in the reserved list, so the steps build on each
// other and their order matters.
void MessageRulesTest::freePaths()
{
    const QString dir = MessageFiles::downloadFolder();
    QVERIFY(!dir.isEmpty());
    QCOMPARE(MessageFiles::freePath(QStringLiteral("report.pdf")), dir + "/report.pdf");
    touchFile(dir + "/report.pdf");
    QCOMPARE(MessageFiles::freePath(QStringLiteral("report.pdf")), dir + "/report (2).pdf");
    // The name report (2).pdf itself is still free, but its .part file marks it as taken; handing
    // it out again would make two downloads share one partial file.
    touchFile(dir + "/report (2).pdf.part");
    // The second argument lists paths to treat as taken though nothing is on disk. With 2 blocked
    // by the .part file and 3 by this list, 4 is the first free number.
    QCOMPARE(MessageFiles::freePath(QStringLiteral("report.pdf"), {dir + "/report (3).pdf"}), dir + "/report (4).pdf");
    // Folder parts are dropped from a proposed name, so the result stays directly in the download
    // folder.
    QCOMPARE(MessageFiles::freePath(QStringLiteral("../../x")), dir + "/x");
    touchFile(dir + "/README");
    // Without an extension the number goes at the very end, as there is no dot to put it before.
    QCOMPARE(MessageFiles::freePath(QStringLiteral("README")), dir + "/README (2)");
}

// The table is filled before init runs for its rows, so only path strings are put together here;
// the test itself creates the file and the link.
void MessageRulesTest::ownPathStaysInside_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("honoured");
    const QString dir = MessageFiles::downloadFolder();
    QTest::newRow("inside") << dir + "/a.pdf" << true;
    // The text starts with the folder's path, but resolving the two parent steps leads out of it,
    // so the path has to be normalised before it is compared.
    QTest::newRow("parent reference") << dir + "/../../x" << false;
    QTest::newRow("elsewhere") << QStringLiteral("/etc/passwd") << false;
    QTest::newRow("the folder itself") << dir << false;
    // This path begins with the same characters as the folder but lies in a neighbouring one; a
    // prefix test without the separator would let it through.
    QTest::newRow("sibling prefix") << dir + "x/a.pdf" << false;
    // As text this lies inside the folder, yet the link leads to /etc, so tidying up the text is
    // not enough and links must be resolved as well.
    QTest::newRow("link out") << dir + "/link/passwd" << false;
}

void MessageRulesTest::ownPathStaysInside()
{
    QFETCH(QString, path);
    const QString dir = MessageFiles::downloadFolder();
    QDir().mkpath(dir);
    touchFile(dir + "/a.pdf");
    QFile::link(QStringLiteral("/etc"), dir + "/link");
    const Json payload{{"content", "https://x/a.pdf"}, {"localPath", json::toStd(path)}};
    QTEST(!MessageFiles::ownPath(payload).isEmpty(), "honoured");
}

void MessageRulesTest::executables_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("executable");
    // The row name doubles as the file name. a.MSI and Tool.AppImage make sure that the extension
    // is compared without regard to case.
    for (const char *n : {"setup.exe", "a.MSI", "run.bat", "x.sh", "app.desktop", "Tool.AppImage", "i.run", "a.jar", "s.py"})
        QTest::newRow(n) << QString::fromLatin1(n) << true;
    for (const char *n : {"report.pdf", "photo.png", "notes.txt", "archive.zip"})
        QTest::newRow(n) << QString::fromLatin1(n) << false;
}

void MessageRulesTest::executables()
{
    QFETCH(QString, name);
    QFETCH(bool, executable);
    const QString path = MessageFiles::downloadFolder() + u'/' + name;
    // The file is created without an execute bit, so the first check is decided by the name alone.
    touchFile(path);
    QCOMPARE(MessageFiles::isExecutable(path), executable);

    // Executables open their folder, anything else the file itself.
    auto *shell = new FakeSystemShell;
    // install takes ownership; the plain pointer is kept to read what was opened and is not used
    // once the fake has been replaced below.
    SystemShell::install(std::unique_ptr<SystemShell>(shell));
    QStringList folders;
    // Folders and files are opened through two separate hooks. Recording both shows that the right
    // one was called and that the other was not.
    systemopener::setHandler([&folders](const QString &p) {
        folders.append(p);
        return true;
    });
    MessageFiles::openDownloaded(path);
    QCOMPARE(shell->opened, executable ? QStringList() : QStringList{path});
    QCOMPARE(folders, executable ? QStringList{MessageFiles::downloadFolder()} : QStringList());
    SystemShell::install(nullptr);
    systemopener::setHandler({});

    // A plain name with the execute bit set counts too.
    if (!executable) {
        QFile(path).setPermissions(QFile(path).permissions() | QFileDevice::ExeOwner);
        QVERIFY(MessageFiles::isExecutable(path));
    }
}

// A sender, the history, a backup or a forward never carries where this machine keeps a file.
void MessageRulesTest::pathNeverComesFromOutside()
{
    // Tells whether heldFile finds a file for a payload; text that does not parse is treated as an
    // empty payload.
    const auto downloaded = [](const QString &payload) {
        return !MessageFiles::heldFile(json::parse(payload).value_or(Json()), QString(), false).isEmpty();
    };
    const QString mine = MessageFiles::downloadFolder() + "/secret.pdf";
    // The file really exists, so when no held file is found below, the reason is that the path was
    // disregarded and not that the file is absent.
    touchFile(mine);
    // A frame naming a file in the folder (payload object and payload text).
    wait(store.onMessage(privateData(kBob, kMe, QStringLiteral("301"),
                                     Json{{"content", "https://x/a.pdf"}, {"name", "a.pdf"}, {"localPath", json::toStd(mine)}},
                                     QStringLiteral("file"))));
    // Here the payload arrives as a JSON string that itself holds JSON, so the key has to be found
    // one level deeper.
    wait(store.onMessage(privateData(
        kBob, kMe, QStringLiteral("302"),
        Json(json::dumpString(Json{{"content", "https://x/b.pdf"}, {"localPath", json::toStd(mine)}}).toStdString()),
        QStringLiteral("file"))));
    // The key behind a JSON escape is the same key once parsed.
    const QString escaped = json::dumpString(Json{{"content", "https://x/c.pdf"}, {"name", "c.pdf"}, {"localPath", json::toStd(mine)}})
                                .replace(QLatin1String("\"localPath\""), QLatin1String("\"\\u006cocalPath\""));
    QVERIFY(!escaped.contains(QLatin1String("localPath")));
    wait(store.onMessage(privateData(kBob, kMe, QStringLiteral("303"), Json(escaped.toStdString()), QStringLiteral("file"))));
    QVERIFY(stored(QStringLiteral("301")));
    QVERIFY(!stored(QStringLiteral("301"))->payload.contains(QLatin1String("localPath")));
    QVERIFY(!stored(QStringLiteral("302"))->payload.contains(QLatin1String("localPath")));
    QVERIFY(stored(QStringLiteral("303")));
    // The stored text is parsed before looking, since a plain text search would miss the escaped
    // key and pass whatever was stored.
    QVERIFY(MessageFiles::ownPath(json::parse(stored(QStringLiteral("303"))->payload).value_or(Json())).isEmpty());
    QVERIFY(!downloaded(stored(QStringLiteral("303"))->payload));
    QVERIFY(!downloaded(stored(QStringLiteral("301"))->payload));

    // Remembered here; kept when the same message is delivered again.
    QVERIFY(store.setMessageLocalPath(kBobConv, QStringLiteral("301"), mine));
    QCOMPARE(MessageFiles::ownPath(stored(QStringLiteral("301"))->payload), mine);
    // The same check was false for this message a moment ago, which shows that downloaded can tell
    // the two states apart.
    QVERIFY(downloaded(stored(QStringLiteral("301"))->payload));
    // The second delivery has the same id and no path. Writing its payload over the stored one
    // would lose track of the downloaded file.
    wait(store.onMessage(privateData(kBob, kMe, QStringLiteral("301"), Json{{"content", "https://x/a.pdf"}, {"name", "a.pdf"}},
                                     QStringLiteral("file"))));
    QCOMPARE(MessageFiles::ownPath(stored(QStringLiteral("301"))->payload), mine);

    // Forwards and backups leave it out; a restored backup that has it drops it.
    QVERIFY(!ForwardService::forwardedPayload(*stored(QStringLiteral("301")), kNow).contains(QLatin1String("localPath")));
    // Message 301 has its path stored at this point, so its absence from the export shows that the
    // export strips it.
    const Json exported = IMBackupService::exportJson();
    QVERIFY(!json::dumpString(exported).contains(QLatin1String("localPath")));
    Json doctored = exported;
    // Every exported row gets the path put back in, as a backup edited elsewhere might have it, so
    // the restore has to drop it by itself.
    for (Json &row : doctored["messages"])
        row["payload"] = json::dump(Json{{"content", "https://x/a.pdf"}, {"localPath", json::toStd(mine)}}).toStdString();
    const QString file = QDir(testsupport::homeDir()).filePath(QStringLiteral("doctored.json"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(json::dump(doctored));
    // Closing writes out what is still buffered; the restore opens the file by name and must find
    // it complete.
    f.close();
    QVERIFY(IMBackupService::restoreFromFile(file));
    QVERIFY(stored(QStringLiteral("301")));
    // Even the path this machine had stored for 301 is gone after the restore, since the restored
    // row replaces the payload that held it.
    QVERIFY(!stored(QStringLiteral("301"))->payload.contains(QLatin1String("localPath")));
}

JIXUN_TEST_MAIN(MessageRulesTest)
#include "message_rules_test.moc"
