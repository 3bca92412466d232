// The group drawer's popups on the local test server: renaming, the notice, the avatar (its
// centre square, the upload and the temporary folder), the management popup for the owner
// and for an administrator, handing the group over, and the member list.
#include "group_fixture.h"

#include "core/store/avatar_names.h"
#include "features_desktop/group/group_avatar_popup_pc.h"
#include "features_desktop/root/friend_picker_list.h"
#include "features_desktop/group/group_edit_popups_pc.h"
#include "features_desktop/group/group_manage_popup_pc.h"
#include "features_desktop/group/group_member_popups.h"
#include "features_desktop/group/group_member_rows.h"
#include "features_desktop/group/group_pickers_pc.h"
#include "platform/ui/open_file_dialog.h"
#include "widgets/letter_avatar.h"
#include "widgets/pc/pc_controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

using namespace grouptest;

namespace {

// Answers the file dialog with a path set in advance. The path is read when getOpenPath is called,
// so a test sets `path` before it presses the change button.
class FakeOpenDialog : public OpenFileDialog
{
public:
    QString path;
    QCoro::Task<QString> getOpenPath(QWidget *, QString, QString) override
    {
        const QString chosen = path;
        co_return chosen;
    }
};

// One 😀 takes two UTF-16 units, so emoji(20) has a size() of 40 yet reads as 20 characters.
// Counting with size() would turn the "20 emoji" row of nameRules red.
QString emoji(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QStringLiteral("😀");
    return s;
}

// Key presses that carry Chinese text, as an input method delivers it.
void type(QWidget *w, const QString &text)
{
    // One event goes out per UTF-16 unit. That suits 名 or 字, which fit in one unit; an emoji would
    // arrive as two halves in two events.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        // sendEvent returns after the widget has handled the key, so the counter can be read
        // straight after typing.
        QApplication::sendEvent(w, &press);
    }
}

// Matches folders by name prefix alone, in the system's temporary folder. avatarChange expects an
// empty list after a refused change as well as after a successful one.
QStringList leftoverFolders()
{
    return QDir::temp().entryList({QStringLiteral("group_avatar_*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

// Two styles of test share this class. nameRules, manageViews and memberList build a popup's body
// directly and read its state; the others open the popup on m_window, press its buttons and check
// the toast, the task's result and the server's records.
class GroupPopupsTest : public GroupFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { startGroups(); }
    void init() { resetGroups(); }
    // Qt Test calls this after each data row, and also when a check has ended the test early, so a
    // popup left open goes with its window and does not meet the next row.
    void cleanup() { m_window.reset(); }

    void nameRules_data();
    void nameRules();
    void renameSavesOrStays();
    void notice();
    void avatarSquare_data();
    void avatarSquare();
    void avatarChange();
    void manageViews_data();
    void manageViews();
    void manageRowsOutliveRefreshes();
    void removeAdminAndTransfer();
    void oneNameForLetterAndLabel_data();
    void oneNameForLetterAndLabel();
    void memberList();

private:
    void show()
    {
        m_window->show();
        // Waits until the window is on screen, since a field cannot take the keyboard focus before
        // that.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // Climbs from the body to its overlay, then searches down for the busy button. It gives null
    // when the popup has no such button, which is how notice() checks the reader's view. The body
    // must sit inside a DesktopPopup, as the result of the cast is used unchecked.
    PcBusyButton *barButton(QWidget *body)
    {
        return qobject_cast<DesktopPopup *>(ModalOverlay::of(body))->findChild<PcBusyButton *>();
    }
};

void GroupPopupsTest::nameRules_data()
{
    // `opened` is the name the body starts with and `text` is what is then put into the field; the
    // other columns are the state expected after that.
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("canSave");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<bool>("red");
    QTest::newRow("unchanged") << "测试群" << "测试群" << false << "3/20" << false;
    // Trimming leaves the opened name, so there is nothing to save and the count stays at 3.
    QTest::newRow("a trailing space only") << "测试群" << "测试群 " << false << "3/20" << false;
    QTest::newRow("spaces only") << "测试群" << "   " << false << "0/20" << false;
    QTest::newRow("trimmed count") << "测试群" << " ab " << true << "2/20" << false;
    QTest::newRow("20 emoji") << "测试群" << emoji(20) << true << "20/20" << false;
    // One over the limit: the text stays in the field, is counted in full and blocks saving.
    QTest::newRow("21 emoji") << "测试群" << emoji(21) << false << "21/20" << true;
    // A stored name may already be over the limit. It is shown whole with its real count, not cut
    // to 20.
    QTest::newRow("long from the start") << emoji(25) << emoji(25) << false << "25/20" << true;
}

void GroupPopupsTest::nameRules()
{
    QFETCH(QString, opened);
    QFETCH(QString, text);
    // The body drives a button handed to it, so the rules can be tested with no popup. The button
    // is declared first and so is destroyed last, outliving the body that holds its pointer.
    PcBusyButton save(QStringLiteral("保存"), 64, 30, 15);
    EditGroupNameBodyPC body(kGroup, opened, &save);
    // setText gets past the limit that stops typing, as pasted-in state would; renameSavesOrStays
    // covers the typed case.
    body.field()->setText(text);
    QTEST(body.canSave(), "canSave");
    QCOMPARE(save.isEnabled(), body.canSave());
    QTEST(body.counter()->text(), "counter");
    QTEST(body.isOverLimit(), "red");
}

// Drives one popup through typing, a refused save and an accepted one, checking after the refusal
// that the same body is still there to try again.
void GroupPopupsTest::renameSavesOrStays()
{
    show();
    // Typing stops at 20 user-perceived characters.
    auto task = EditGroupNamePopupPC::show(m_window.get(), kGroup, QStringLiteral("测试群"));
    auto *body = waitForPopup<EditGroupNameBodyPC>();
    QVERIFY(body);
    QTRY_VERIFY(body->field()->hasFocus());
    // The name is still the opened one, so there is nothing to save yet.
    QVERIFY(!barButton(body)->isEnabled());
    body->field()->clear();
    // 21 characters are typed and the last is not taken, hence 20/20 below.
    type(body->field(), QString(21, u'名'));
    QCOMPARE(body->counter()->text(), QStringLiteral("20/20"));

    // A refusal keeps the popup and the text.
    body->field()->setText(QStringLiteral("新群名"));
    // The refusal lies in the body's code, under HTTP status 200, so a client that looked at the
    // status alone would take it for success. The queued reply serves one request; the second
    // press gets the server's ordinary answer.
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/group/update"), HttpReply::raw(200, R"({"code":400})"));
    barButton(body)->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("修改失败")));
    QCOMPARE(popupBody<EditGroupNameBodyPC>(m_window.get()), body);
    QCOMPARE(body->field()->text(), QStringLiteral("新群名"));
    QVERIFY(barButton(body)->isEnabled());

    barButton(body)->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("已保存")));
    // The task ends with the saved name, which is how the caller of the popup learns it.
    QCOMPARE(wait(std::move(task)), std::optional<QString>(QStringLiteral("新群名")));
    QCOMPARE(json::str(*serverGroup(m_server, kGroup), "name"), QStringLiteral("新群名"));
}

void GroupPopupsTest::notice()
{
    show();
    // A reader: no "保存", a field that takes no typing.
    auto reader = EditGroupNoticePopupPC::show(m_window.get(), kGroup, false, QStringLiteral("旧公告"));
    auto *body = waitForPopup<EditGroupNoticeBodyPC>();
    QVERIFY(body);
    // Null here means the popup was built with no save button at all, not with a disabled one.
    QVERIFY(!barButton(body));
    QVERIFY(body->field()->isReadOnly());
    QVERIFY(!body->canSave());
    QTest::keyClick(ModalOverlay::of(body), Qt::Key_Escape);
    // Closing without saving gives false. Waiting here also makes sure the reader's popup is
    // finished before the editor's is looked up by the same type.
    QCOMPARE(wait(std::move(reader)), false);

    // An editor: 300 at most, line breaks counted, an emptied notice saves.
    auto editor = EditGroupNoticePopupPC::show(m_window.get(), kGroup, true, QStringLiteral("旧公告"));
    body = waitForPopup<EditGroupNoticeBodyPC>();
    QVERIFY(body);
    QVERIFY(!barButton(body)->isEnabled());
    body->field()->setPlainText(QStringLiteral("第一行\n第二行 "));
    // Three characters, the line break, three more and the trailing space make 8. Unlike the group
    // name, the notice is not trimmed for its count.
    QCOMPARE(body->counter()->text(), QStringLiteral("8/300"));
    body->field()->clear();
    body->field()->setFocus();
    type(body->field(), QString(301, u'字'));
    QCOMPARE(body->counter()->text(), QStringLiteral("300/300"));
    body->field()->clear();
    // Empty differs from the opened "旧公告" and is a valid notice, whereas a name of spaces only
    // cannot be saved.
    QVERIFY(body->canSave());
    barButton(body)->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("已保存")));
    QCOMPARE(wait(std::move(editor)), true);
    QCOMPARE(json::str(*serverGroup(m_server, kGroup), "notice"), QString());
    QCOMPARE(m_server.requests().last().path, QStringLiteral("/api/group/members")); // synced afterwards
}

void GroupPopupsTest::avatarSquare_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("landscape: from x = 200") << QSize(1200, 800);
    // The side is 301 and 299 rows are spare. Halved with integer division they put the square at
    // y = 149, with 149 rows above and 150 below.
    QTest::newRow("portrait, odd width") << QSize(301, 600);
}

void GroupPopupsTest::avatarSquare()
{
    QFETCH(QSize, size);
    QTemporaryDir dir;
    // Red outside the centre square, blue inside.
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::red);
    const int side = std::min(size.width(), size.height());
    // The painter is a temporary that ends with this statement, so the image is no longer being
    // painted on when it is saved. For 1200 x 800 the blue square starts at x = (1200 - 800) / 2 =
    // 200.
    QPainter(&img).fillRect(QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side), Qt::blue);
    const QString source = dir.filePath(QStringLiteral("pic.jpg"));
    // PNG data under a .jpg name: the crop has to cope with a suffix that does not match the
    // content.
    QVERIFY(img.save(source, "PNG"));
    const QString out = wait(GroupAvatarBodyPC::cropToSquare(source, dir.path()));
    QCOMPARE(QFileInfo(out).fileName(), QStringLiteral("avatar_square.png"));
    const QImage square(out, "PNG");
    QCOMPARE(square.size(), QSize(side, side));
    // With the size already checked, two opposite corners pin the position. A square one pixel too
    // early would have red at (0, 0), one pixel too late would have red at the far corner.
    QCOMPARE(square.pixelColor(0, 0), QColor(Qt::blue));
    QCOMPARE(square.pixelColor(side - 1, side - 1), QColor(Qt::blue));

    // Not a picture: uploaded as it is.
    const QString text = dir.filePath(QStringLiteral("notes.png"));
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    // Closing flushes the text to disk before cropToSquare reads it.
    f.close();
    // Data that cannot be decoded gives back the source path itself, whatever its suffix says, and
    // no error.
    QCOMPARE(wait(GroupAvatarBodyPC::cropToSquare(text, dir.path())), text);
}

void GroupPopupsTest::avatarChange()
{
    show();
    QTemporaryDir dir;
    QImage img(QSize(1200, 800), QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    const QString source = dir.filePath(QStringLiteral("photo.png"));
    QVERIFY(img.save(source));
    FakeOpenDialog picker;
    // From here the change button gets its path from `picker`, with no dialog on the screen.
    OpenFileDialog::setInstance(&picker);

    // A reader sees the picture and a note, nothing to press; a server path shows the letter.
    auto reader = GroupAvatarPopupPC::show(m_window.get(), QStringLiteral("/uploads/g.png"), kGroup, false);
    auto *body = waitForPopup<GroupAvatarBodyPC>();
    QVERIFY(body);
    QVERIFY(!body->changeButton());
    QVERIFY(!body->preview()->isLoading());
    QVERIFY(!body->preview()->showsPicture());
    QTest::keyClick(ModalOverlay::of(body), Qt::Key_Escape);
    QCOMPARE(wait(std::move(reader)), false);

    auto editor = GroupAvatarPopupPC::show(m_window.get(), QString(), kGroup, true);
    body = waitForPopup<GroupAvatarBodyPC>();
    QVERIFY(body);
    // A file that is gone.
    picker.path = dir.filePath(QStringLiteral("gone.png"));
    // The failure leaves the popup open and usable; the same body is pressed again below.
    body->changeButton()->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("无法读取图片")));
    // A refusal of the new avatar keeps the popup; the square's folder goes either way.
    picker.path = source;
    // Only the group update is refused, by the code in its body; no reply is queued for the upload
    // itself.
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/group/update"), HttpReply::raw(200, R"({"code":500})"));
    body->changeButton()->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("上传失败")));
    // The toast can show while the body is still busy, so the test waits for the end of the work
    // before it looks for folders and presses again.
    QTRY_VERIFY(!body->isBusy());
    QCOMPARE(leftoverFolders(), QStringList());
    body->changeButton()->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("头像已更新")));
    QCOMPARE(wait(std::move(editor)), true);
    OpenFileDialog::setInstance(nullptr);
    QCOMPARE(leftoverFolders(), QStringList());
    // The server got the 800 x 800 square.
    const QString avatar = json::str(*serverGroup(m_server, kGroup), "avatar");
    QVERIFY2(avatar.startsWith(m_server.baseUrl() + QStringLiteral("/uploads/")), qPrintable(avatar));
    // The name tells the cropped copy from the chosen photo.png, so the original was not what got
    // uploaded.
    QVERIFY(avatar.endsWith(QStringLiteral("avatar_square.png")));
}

void GroupPopupsTest::manageViews_data()
{
    // The rows are written as "uid role", with 7 for the signed-in user, 42 for Bob and 99 for
    // Carol; 群主 is the owner and 管理员 an administrator.
    QTest::addColumn<qint64>("owner");
    QTest::addColumn<QList<qint64>>("admins");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("ownerTools");
    QTest::newRow("owner") << kMe << QList<qint64>{kCarol} << QStringList{"7 群主", "99 管理员"} << true;
    QTest::newRow("administrator") << kBob << QList<qint64>{kMe} << QStringList{"42 群主", "7 管理员"} << false;
    QTest::newRow("no administrators") << kMe << QList<qint64>{} << QStringList{"7 群主"} << true;
    // Owner 555 is not among the members, so no owner row appears and the list starts with the
    // administrator.
    QTest::newRow("owner not a member") << qint64(555) << QList<qint64>{kMe} << QStringList{"7 管理员"} << false;
}

void GroupPopupsTest::manageViews()
{
    QFETCH(qint64, owner);
    QFETCH(QList<qint64>, admins);
    putGroup(m_server, kGroup, QStringLiteral("测试群"), owner, {kMe, kBob, kCarol}, admins);
    loadGroup(kGroup);
    GroupManageBodyPC body(kGroup);
    QStringList rows;
    for (const auto &r : body.roleRows())
        rows << QStringLiteral("%1 %2").arg(r.first).arg(r.second);
    QTEST(rows, "rows");
    QFETCH(bool, ownerTools);
    QCOMPARE(body.isOwner(), ownerTools);
    QCOMPARE(bool(body.findChild<QWidget *>(QStringLiteral("dissolveButton"))), ownerTools);
    // The owner gets one remove button per administrator; an administrator gets none, not even on
    // the row of their own.
    QCOMPARE(body.findChildren<QToolButton *>(QStringLiteral("removeAdminButton")).size(), ownerTools ? admins.size() : 0);
    // Everyone but the signed-in user may take the group over.
    QCOMPARE(body.transferCandidates().size(), 2);
}

// The store tells of every refresh: the same rows stay (a new name or picture is put into
// them), so a click on an administrator's button is never lost to a refresh; a new set of
// administrators rebuilds them.
void GroupPopupsTest::manageRowsOutliveRefreshes()
{
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol}, {kBob});
    loadGroup(kGroup);
    show();
    auto popup = GroupManagePopupPC::show(m_window.get(), kGroup);
    GroupManageBodyPC *shown = waitForPopup<GroupManageBodyPC>();
    QVERIFY(shown);
    GroupManageBodyPC &body = *shown;
    // A QPointer turns null when its button is deleted, which tells rows that were kept from rows
    // that were rebuilt with the same content.
    QPointer<QToolButton> remove = body.findChild<QToolButton *>(QStringLiteral("removeAdminButton"));
    QVERIFY(remove);
    // Looks for either of Bob's two names among the visible labels, so the test can wait for the
    // change from one to the other.
    const auto bobShownAs = [&body] {
        for (QLabel *l : body.findChildren<QLabel *>())
            if (l->isVisible() && (l->text() == QStringLiteral("鲍勃") || l->text() == QStringLiteral("老鲍")))
                return l->text();
        return QString();
    };
    loadGroup(kGroup); // the same records again
    // Points at the server's own record, so the edits show in the next load. The pointer is used
    // again at the end to put the name and picture back.
    Json *bob = m_server.userById(kBob);
    (*bob)["nickname"] = "老鲍";
    (*bob)["avatar"] = "/uploads/bob.png";
    loadGroup(kGroup);
    QTRY_COMPARE(bobShownAs(), QStringLiteral("老鲍"));
    QVERIFY2(remove && remove->isVisible(), "a refresh of the same rows replaced them");
    bool picture = false;
    for (LetterAvatar *a : body.findChildren<LetterAvatar *>())
        picture = picture || (a->isVisible() && a->avatarUrl().endsWith(QLatin1String("/uploads/bob.png")));
    QVERIFY(picture);
    // The press goes to the button found before both refreshes, and the question it opens proves
    // that it still works. Cancelling keeps Bob an administrator for the next step.
    remove->click();
    PcConfirmDialog *ask = openConfirm();
    ask->cancelButton()->click();

    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol}, {kBob, kCarol});
    loadGroup(kGroup);
    QTRY_COMPARE(body.findChildren<QToolButton *>(QStringLiteral("removeAdminButton")).size(), 2);
    // The changed set of administrators replaces the rows, so the old button has to go. Waiting
    // keeps the event loop running, which lets a deferred delete take place.
    QTRY_VERIFY(!remove);
    (*bob)["nickname"] = "鲍勃";
    (*bob)["avatar"] = "";
    QTest::keyClick(ModalOverlay::of(&body), Qt::Key_Escape);
    QCOMPARE(wait(std::move(popup)), false);
}

void GroupPopupsTest::removeAdminAndTransfer()
{
    show();
    putGroup(m_server, kGroup, QStringLiteral("测试群"), kMe, {kMe, kBob, kCarol}, {kBob, kCarol});
    loadGroup(kGroup);
    auto popup = GroupManagePopupPC::show(m_window.get(), kGroup);
    auto *body = waitForPopup<GroupManageBodyPC>();
    QVERIFY(body);
    QCOMPARE(body->findChildren<QToolButton *>(QStringLiteral("removeAdminButton")).size(), 2);

    // Empties the log so that the count below covers this removal alone.
    m_server.clearLogs();
    body->findChildren<QToolButton *>(QStringLiteral("removeAdminButton")).first()->click();
    PcConfirmDialog *ask = openConfirm();
    QVERIFY(!ask->barrierDismissible());
    ask->confirmButton()->click();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("已取消管理员")));
    // The owner and two administrators made three rows; one removal leaves two.
    QTRY_COMPARE(body->roleRows().size(), 2);
    int sent = 0;
    for (const LoggedRequest &r : m_server.requests())
        sent += r.path == QLatin1String("/api/group/remove-admin");
    QCOMPARE(sent, 1);

    // Handing the group over: the picker asks by name; the management popup stays, now
    // without the owner's tools.
    auto transfer = body->openTransferOwner();
    auto *picker = waitForPopup<TransferOwnerBodyPC>();
    QVERIFY(picker);
    QCOMPARE(picker->candidates().size(), 2);
    // The argument is an index into the picker's rows. The name is read from the same index below,
    // so the test does not depend on whether Bob or Carol comes second.
    picker->confirmTransfer(1);
    ask = openConfirm();
    const QString name = picker->rows()->rows()[1].name;
    bool asked = false;
    for (QLabel *l : ask->findChildren<QLabel *>())
        asked = asked || l->text() == QStringLiteral("确定将群主转让给「%1」吗？此操作不可撤销。").arg(name);
    QVERIFY(asked);
    ask->confirmButton()->click();
    wait(std::move(transfer));
    QVERIFY(!popupBody<TransferOwnerBodyPC>(m_window.get()));
    // The management popup is not reopened: it has to notice the change of owner by itself, which
    // may come after the transfer's task has ended.
    QTRY_VERIFY(!body->isOwner());
    QTRY_VERIFY(!body->findChild<QWidget *>(QStringLiteral("dissolveButton")));
    QCOMPARE(popupBody<GroupManageBodyPC>(m_window.get()), body);
    QTest::keyClick(ModalOverlay::of(body), Qt::Key_Escape);
    QCOMPARE(wait(std::move(popup)), false);
}

void GroupPopupsTest::memberList()
{
    // The records mix both spellings of the id, userId and user_id, and the last two lack a name
    // or an id, so the rows must be built without relying on one key.
    GroupMemberListBody body({Json{{"userId", 7}, {"remark", "老板"}, {"nickname", "爱丽丝"}, {"role", 2}},
                              Json{{"user_id", 42}, {"nickname", "鲍勃"}, {"role", 1}}, Json{{"name", "无名"}},
                              Json{{"userId", 9}}});
    const QVector<GroupMemberRows::Row> &rows = body.rows()->rows();
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0].name, QStringLiteral("爱丽丝")); // the signed-in user's own name
    QCOMPARE(rows[0].trailing, QStringLiteral("群主"));
    QCOMPARE(rows[1].trailing, QStringLiteral("管理员"));
    QCOMPARE(rows[2].name, QStringLiteral("无名"));
    // Neither remark, nickname nor name is given, so the row falls back to 未知; with no role
    // either, its trailing text stays empty.
    QCOMPARE(rows[3].name, QStringLiteral("未知"));
    QVERIFY(rows[3].trailing.isEmpty());
}

void GroupPopupsTest::oneNameForLetterAndLabel_data()
{
    QTest::addColumn<QString>("popup");
    // The row's text picks the popup to open in the test below; anything but the administrators'
    // picker and 成员 opens the transfer popup.
    for (const char *popup : {"成员", "转让群主", "选择管理员"})
        QTest::newRow(popup) << QString::fromUtf8(popup);
}

// The member popups print a friend's remark, as the drawer does, and draw its letter from the
// same name: never a remark's letter beside the member's nickname.
void GroupPopupsTest::oneNameForLetterAndLabel()
{
    QFETCH(QString, popup);
    // The key is "owner:friend", so this is the remark that user 7 keeps for Bob, 42. loadFriends
    // then brings it to the client.
    m_server.state()["remarks"]["7:42"] = "老鲍";
    loadFriends();
    // Checks the ground first: if the remark had not arrived, the popups would print the nickname
    // for a reason of their own.
    QCOMPARE(avatarname::person(kBob), QStringLiteral("老鲍"));
    const QList<Json> members{Json{{"user_id", kMe}, {"nickname", "爱丽丝"}, {"role", 2}},
                              Json{{"user_id", kBob}, {"nickname", "鲍勃"}, {"role", 0}},
                              Json{{"user_id", 555}, {"nickname", "路人甲"}, {"role", 0}}};
    m_window->show();
    // Per row: what it prints and what its letter is drawn from.
    QList<std::pair<QString, QString>> shown;
    if (popup == QStringLiteral("选择管理员")) {
        TransferAdminPopupPC::show(m_window.get(), kGroup, members);
        auto *body = waitForPopup<TransferAdminBodyPC>();
        QVERIFY(body);
        // An entry holds a uid and a printed name; the letter's source is worked out from the two,
        // to be compared with the label below.
        for (const FriendPickerList::Entry &e : body->list()->entries())
            shown.append({e.name, avatarname::person(e.uid, e.name)});
    } else {
        QVector<GroupMemberRows::Row> rows;
        if (popup == QStringLiteral("成员")) {
            GroupMemberPopup::show(m_window.get(), members);
            auto *body = waitForPopup<GroupMemberListBody>();
            QVERIFY(body);
            rows = body->rows()->rows();
        } else {
            TransferOwnerPopupPC::show(m_window.get(), kGroup, members);
            auto *body = waitForPopup<TransferOwnerBodyPC>();
            QVERIFY(body);
            rows = body->rows()->rows();
        }
        // An empty avatarName means that the letter is drawn from the row's own name, so both
        // cases come down to one string.
        for (const GroupMemberRows::Row &r : rows)
            shown.append({r.name, r.avatarName.isEmpty() ? r.name : r.avatarName});
    }
    QStringList names;
    for (const auto &[label, letter] : shown) {
        // Bob's row is the one that can differ: 老 from the remark beside 鲍勃 from the nickname
        // would fail here.
        QCOMPARE(letter, label);
        names.append(label);
    }
    // Bob has a remark and 路人甲 has none, so both sources of a name are covered. Alice is not asked
    // for, as the pickers leave out the signed-in user.
    QVERIFY2(names.contains(QStringLiteral("老鲍")) && names.contains(QStringLiteral("路人甲")), qPrintable(names.join(u',')));
    QVERIFY(!names.contains(QStringLiteral("鲍勃")));
}

JIXUN_TEST_MAIN(GroupPopupsTest)
#include "group_popups_test.moc"
