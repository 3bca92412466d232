// The friend card, the new-friends popup and the block-list popup against the local server:
// tiles by relation, the requests they send (form bodies byte for byte), what refusals and
// lost replies leave on screen, and one action at a time.
#include "contacts_fixture.h"
#include "toast_log.h"

#include "core/app/desktop_root_controller.h"
#include "features_desktop/contacts/black_list_content.h"
#include "features_desktop/contacts/friend_detail_drawer.h"
#include "features_desktop/contacts/new_friend_dialog_content.h"
#include "features_desktop/contacts/popup_row_list.h"
#include "utils/shown_text.h"
#include "widgets/pc/show_input_dialog_pc.h"
#include "widgets/spinner.h"

#include <QLabel>
#include <QPlainTextEdit>

using namespace contactstest;

namespace {

// Other lines spell these ids out as text, such as "friendId=502" for kQian and the remark key
// "7:503" for kSun, so a changed number has to be changed there too.
const qint64 kZhao = 501, kQian = 502, kSun = 503;

// Keeps the order of the tiles, so comparing the result with a table row checks their order as
// well as their texts.
QStringList labels(const QList<FriendDetailContent::TileSpec> &tiles)
{
    QStringList out;
    for (const auto &t : tiles)
        out.append(t.label);
    return out;
}

// Puts the RowText strings ahead of the QLabel strings, whatever their place in the row.
// requestRowsAndRedDot compares the whole list and so depends on this order. Hidden labels are
// included, as visibility is not looked at here.
QStringList rowTexts(QWidget *row)
{
    QStringList out;
    for (RowText *l : row->findChildren<RowText *>())
        out.append(l->text());
    for (QLabel *l : row->findChildren<QLabel *>())
        out.append(l->text());
    return out;
}

// The text must match in full. isVisible() is true only when the ancestors are shown too, so a
// test has to show the window before it can find anything here.
bool labelShown(QWidget *root, const QString &text)
{
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->text() == text && l->isVisible())
            return true;
    return false;
}

// An entry without a usable id becomes -1 instead of being skipped, so positions in the result
// still match positions in the list.
QList<qint64> userIds(const QList<Json> &users)
{
    QList<qint64> out;
    for (const Json &u : users)
        out.append(BlackListContent::userIdOf(u).value_or(-1));
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data supplies
// the rows for the slot it is named after, and init() and cleanup() surround each row, not just
// each test function.
class FriendPopupsTest : public ContactsFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { startContacts(); }
    void init()
    {
        resetContacts();
        addUser(m_server, kZhao, QStringLiteral("赵六"));
        addUser(m_server, kQian, QStringLiteral("钱多多"));
        addUser(m_server, kSun, QStringLiteral("孙七"));
        // The root controller is shared by the whole process, so a handler set by one test would
        // still be called in the next.
        desktopRootController().onOpenChat = nullptr;
    }
    void cleanup()
    {
        // sendMessageClosesTheCardFirst installs a handler that captures its locals by reference.
        // A failed check returns from the test early, so the handler is dropped here, where Qt
        // Test comes even after a failure.
        desktopRootController().onOpenChat = nullptr;
        restoreServer();
    }

    void tilesByRelation_data();
    void tilesByRelation();
    void cardShowsTheRecord();
    void emptyRemarkSendsTheNickname();
    void sendMessageClosesTheCardFirst();
    void oneActionAtATime();
    void relationChanges_data();
    void relationChanges();
    void answerRequest_data();
    void answerRequest();
    void requestRefusals();
    void requestRowsAndRedDot();
    void blockList();
    void blockedNamesAreCut_data();
    void blockedNamesAreCut();
    void longListIsBounded();

private:
    // Shows the card and waits until its record has been answered, since the tiles and name lines
    // depend on that record. Returns null if no card appears.
    FriendDetailContent *openCard(qint64 uid)
    {
        m_window->show();
        FriendDetailDrawer::show(m_window.get(), uid);
        FriendDetailContent *card = waitFor<FriendDetailContent>();
        // QTRY_VERIFY_WITH_TIMEOUT contains a bare return, which does not compile in a function
        // returning a pointer, so it sits in a lambda. A timeout therefore marks the test as
        // failed but still returns the card.
        if (card)
            [&] { QTRY_VERIFY_WITH_TIMEOUT(card->record().has_value(), 10000); }();
        return card;
    }
    // Works like openCard() for the new-friends popup: the list has finished loading when this
    // returns, whether the server answered with rows or with an error.
    NewFriendDialogContent *openRequests()
    {
        m_window->show();
        NewFriendDialogContent::showPopup(m_window.get());
        NewFriendDialogContent *body = waitFor<NewFriendDialogContent>();
        // The lambda is needed for the same reason as in openCard(): the macro's bare return would
        // not compile here.
        if (body)
            [&] { QTRY_VERIFY_WITH_TIMEOUT(!body->isLoading(), 10000); }();
        return body;
    }
    // Request 7 is pending (status 0) and lands in row 0; request 8 is already accepted (status 1)
    // and lands in row 1. The 7 is a request id and has nothing to do with user 7, who receives
    // both. Call this before openRequests(), which loads the list.
    void seedRequests()
    {
        m_server.state()["friendRequests"] = Json::array(
            {Json{{"requestId", 7}, {"fromUserId", kZhao}, {"toUserId", kMe}, {"content", "一起爬山"}, {"status", 0}},
             Json{{"requestId", 8}, {"fromUserId", kSun}, {"toUserId", kMe}, {"content", "我是孙七"}, {"status", 1}}});
    }
    // Counts the confirm dialogs still open. One that has been answered can remain in the widget
    // tree until it is deleted, so finished ones add 0.
    static int dialogs(QWidget *root)
    {
        int n = 0;
        for (PcConfirmDialog *d : root->findChildren<PcConfirmDialog *>())
            n += !d->isFinished();
        return n;
    }
};

void FriendPopupsTest::tilesByRelation_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QStringList>("tiles");
    QTest::addColumn<bool>("enabled");
    // The lists are compared in order, so moving a tile on the card means changing these too.
    const QStringList friendTiles{QStringLiteral("发消息"), QStringLiteral("备注"), QStringLiteral("删除"), QStringLiteral("拉黑")};
    const QStringList blockedTiles{QStringLiteral("移除黑名单"), QStringLiteral("备注"), QStringLiteral("删除")};
    // User 7 is the account signed in here. The own card wins over isFriend, and its one tile is a
    // plain text without an action, hence false.
    QTest::newRow("own card") << QByteArray(R"({"userId":7,"isFriend":true})") << QStringList{QStringLiteral("这是你")} << false;
    // Status 2 decides before isFriend does: this record says both, and the blocked tiles are
    // expected, without "发消息".
    QTest::newRow("blocked friend") << QByteArray(R"({"userId":42,"status":2,"isFriend":1})") << blockedTiles << true;
    QTest::newRow("friend, true") << QByteArray(R"({"userId":42,"isFriend":true})") << friendTiles << true;
    // The id comes as text and the flag as a number, and the result must be the same as for 42 and
    // true.
    QTest::newRow("friend, 1") << QByteArray(R"({"userId":"42","isFriend":1})") << friendTiles << true;
    QTest::newRow("not a friend") << QByteArray(R"({"userId":42,"isFriend":0,"status":1})")
                                  << QStringList{QStringLiteral("加好友")} << true;
    // An empty record is what the card holds for an unknown user, and it counts as a stranger.
    QTest::newRow("empty record") << QByteArray("{}") << QStringList{QStringLiteral("加好友")} << true;
}

// Calls the two static functions directly, without window or server, so a failure here lies in the
// mapping from record to tiles and not in the loading.
void FriendPopupsTest::tilesByRelation()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, enabled);
    const auto tiles = FriendDetailContent::tilesFor(FriendDetailContent::relationOf(*json::parse(record), kMe));
    QTEST(labels(tiles), "tiles");
    // Looking at the first tile is enough to tell the own card from the others, because its single
    // tile is the one without an action.
    QCOMPARE(tiles.first().action.has_value(), enabled);
}

// Opens four cards in turn on the same window: a friend with a remark, the same friend blocked, an
// unknown user, and a remark too long to fit.
void FriendPopupsTest::cardShowsTheRecord()
{
    // A friend: remark first, nickname and ID lines.
    m_server.state()["remarks"]["7:42"] = "老鲍";
    FriendDetailContent *card = openCard(kBob);
    QVERIFY(card);
    QCOMPARE(card->findChild<QLabel *>("shownName")->text(), QStringLiteral("老鲍"));
    QCOMPARE(card->findChild<QLabel *>("nickname")->text(), QStringLiteral("昵称：鲍勃"));
    QCOMPARE(card->findChild<QLabel *>("accountId")->text(), QStringLiteral("ID：bob"));
    QCOMPARE(card->tiles().size(), 4);
    ModalOverlay::closeWith(card);
    // Waits until the old card is really gone; otherwise the next lookup by type could find it
    // instead of the new one.
    QTRY_VERIFY(!m_window->findChild<FriendDetailContent *>());

    // A blocked friend gets the blocked tiles.
    m_server.state()["blocks"] = Json::array({Json::array({kMe, kBob})});
    card = openCard(kBob);
    // The lookup is by label. "移除黑名单" being present while "发消息" is absent tells the blocked set
    // from the friend set, as "备注" and "删除" are in both.
    QVERIFY(card->tile(QStringLiteral("移除黑名单")));
    QVERIFY(!card->tile(QStringLiteral("发消息")));
    ModalOverlay::closeWith(card);
    QTRY_VERIFY(!m_window->findChild<FriendDetailContent *>());

    // No such user: an empty record, "加好友" only, no ID line.
    card = openCard(5555);
    // An empty object differs from no value at all: the record was answered and has nothing in it,
    // while an unset optional means the answer is still awaited.
    QCOMPARE(card->record(), std::optional<Json>(Json::object()));
    QCOMPARE(card->findChild<QLabel *>("shownName")->text(), QString());
    // The nickname line stays with its prefix alone, whereas the ID line is not created at all,
    // which is why the next check looks for a missing widget and not for an empty text.
    QCOMPARE(card->findChild<QLabel *>("nickname")->text(), QStringLiteral("昵称："));
    QVERIFY(!card->findChild<QLabel *>("accountId"));
    QCOMPARE(card->tiles().size(), 1);
    QCOMPARE(card->tiles().first()->label(), QStringLiteral("加好友"));
    ModalOverlay::closeWith(card);
    QTRY_VERIFY(!m_window->findChild<FriendDetailContent *>());

    // A long remark is cut to the card's width in the font it is drawn in, not clipped.
    m_server.state()["remarks"]["7:42"] = json::toStd(QString(300, u'宽'));
    card = openCard(kBob);
    const QLabel *shown = card->findChild<QLabel *>("shownName");
    // U+2026 is the ellipsis, so the text itself was shortened. A label that merely clipped its
    // text would still hold all 300 characters.
    QVERIFY(shown->text().endsWith(QChar(0x2026)));
    // Measures with the label's own font metrics against the space inside its margins. Measuring
    // with another font could give a cut that still overflows when drawn.
    QVERIFY2(shown->fontMetrics().horizontalAdvance(shown->text()) <= shown->contentsRect().width(),
             qPrintable(QString::number(shown->fontMetrics().horizontalAdvance(shown->text()))));
}

// Typing only blanks is the way to drop a remark. The request then carries the nickname "鲍勃" in
// place of an empty text.
void FriendPopupsTest::emptyRemarkSendsTheNickname()
{
    m_server.state()["remarks"]["7:42"] = "老鲍";
    FriendDetailContent *card = openCard(kBob);
    card->trigger(FriendDetailContent::Action::EditRemark);
    PcTextInputDialog *input = waitFor<PcTextInputDialog>();
    // The field starts with the current remark, which shows that the dialog was filled from the
    // loaded record.
    QCOMPARE(input->field()->toPlainText(), QStringLiteral("老鲍"));
    input->field()->setPlainText(QStringLiteral("   "));
    input->confirmButton()->click();
    // The request leaves after the click has returned, so its form is waited for; the friendId
    // check after it can then read the same request at once.
    QTRY_COMPARE(lastForm(m_server, "/api/friend/remark").value("remark"), QStringLiteral("鲍勃"));
    QCOMPARE(lastForm(m_server, "/api/friend/remark").value("friendId"), QStringLiteral("42"));
    // The card reads the record again and shows the new name.
    QTRY_COMPARE(card->findChild<QLabel *>("shownName")->text(), QStringLiteral("鲍勃"));
    // The action lasts until the record has been read again, so the test waits for its end and
    // does not tear the card down halfway.
    QTRY_VERIFY(!card->isBusy());
}

// The order matters to the user: the chat must not open underneath a card that still covers it.
// The handler notes the state of the card at the moment it is called.
void FriendPopupsTest::sendMessageClosesTheCardFirst()
{
    FriendDetailContent *card = openCard(kBob);
    QPointer<ModalOverlay> overlay = ModalOverlay::of(card);
    QList<QList<qint64>> opened;
    bool cardGone = false;
    desktopRootController().onOpenChat = [&](qint64 convId, qint64 target, bool isGroup) {
        // The overlay may be deleted already or merely finished and awaiting deletion. The
        // QPointer turns null in the first case, so both count as gone.
        cardGone = !overlay || overlay->isFinished();
        opened.append({convId, target, isGroup ? 1 : 0});
    };
    QTest::mouseClick(card->tile(QStringLiteral("发消息")), Qt::LeftButton);
    // There is no waiting here: mouseClick delivers its events directly, so the handler must have
    // run before it returned. The last 0 stands for a chat that is not a group.
    QCOMPARE(opened, (QList<QList<qint64>>{{PrivateConvId(kMe, kBob), kBob, 0}}));
    QVERIFY(cardGone);
    QTRY_VERIFY(!overlay);

    // Without a root controller the card only closes.
    desktopRootController().onOpenChat = nullptr;
    card = openCard(kBob);
    // The QPointer is pointed at the second overlay, as it became null when the first one was
    // deleted.
    overlay = ModalOverlay::of(card);
    QTest::mouseClick(card->tile(QStringLiteral("发消息")), Qt::LeftButton);
    QTRY_VERIFY(!overlay);
}

// The card counts as busy from the moment the question opens, not just while a request is under
// way. Actions triggered meanwhile are dropped, not queued.
void FriendPopupsTest::oneActionAtATime()
{
    FriendDetailContent *card = openCard(kBob);
    card->trigger(FriendDetailContent::Action::Delete);
    QTRY_COMPARE(dialogs(m_window.get()), 1);
    QVERIFY(card->isBusy());
    card->trigger(FriendDetailContent::Action::Block);
    card->trigger(FriendDetailContent::Action::EditRemark);
    // Gives a wrongly started second action time to open its dialog. Without this pause the two
    // checks below could pass simply by looking too early.
    QTest::qWait(50);
    QCOMPARE(dialogs(m_window.get()), 1);
    QVERIFY(!m_window->findChild<PcTextInputDialog *>());
    confirmNext(false);
    QTRY_VERIFY(!card->isBusy());
    // An empty body means that no delete request was sent, so answering no ends the action without
    // reaching the server.
    QCOMPARE(lastBody(m_server, "/api/friend/delete"), QByteArray());

    // Once the first has ended, the next one runs.
    card->trigger(FriendDetailContent::Action::Block);
    // A dialog for Block shows that the cancelled Delete released the card. It is answered with
    // no, so the test leaves no question open.
    QTRY_COMPARE(dialogs(m_window.get()), 1);
    confirmNext(false);
}

void FriendPopupsTest::relationChanges_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("done");
    // The action travels as an int and is cast back when it is triggered. The path serves both for
    // queueing the refusal and for finding the request that was sent.
    QTest::newRow("delete") << int(FriendDetailContent::Action::Delete) << "/api/friend/delete"
                            << QStringLiteral("删除好友") << QStringLiteral("已删除");
    QTest::newRow("block") << int(FriendDetailContent::Action::Block) << "/api/friend/block"
                           << QStringLiteral("加入黑名单") << QStringLiteral("已拉黑");
    // This test sets no block for Bob, so the card need not offer this tile; trigger() is given
    // the action itself and does not go through a tile.
    QTest::newRow("unblock") << int(FriendDetailContent::Action::Unblock) << "/api/friend/unblock"
                             << QStringLiteral("移出黑名单") << QStringLiteral("已取消拉黑");
}

// Asked first; the form carries only the id. A refusal shows the server's text and keeps the
// card; success shows it and closes the card.
void FriendPopupsTest::relationChanges()
{
    QFETCH(int, action);
    QFETCH(QString, path);
    QFETCH(QString, title);
    QFETCH(QString, done);
    // Fills the friend store first. Without it Bob would be missing from the start, and the last
    // check of the delete row would pass without proving anything.
    loadFriends();
    FriendDetailContent *card = openCard(kBob);
    QPointer<ModalOverlay> overlay = ModalOverlay::of(card);

    // The queued refusal answers the first POST to this path. The second attempt below gets the
    // test server's own reply.
    m_server.queueReply(QStringLiteral("POST"), path, HttpReply::fail(400, QStringLiteral("操作太频繁")));
    card->trigger(FriendDetailContent::Action(action));
    QVERIFY(labelShown(openConfirm(), title));
    confirmNext();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("操作太频繁")));
    QTRY_VERIFY(!card->isBusy());
    // The pointer is tested first because a deleted overlay would make isFinished() a call through
    // null.
    QVERIFY(overlay && !overlay->isFinished());
    // Comparing the whole body shows that no further field is sent along with the id.
    QCOMPARE(lastBody(m_server, path), QByteArray("friendId=42"));

    // The same card is used again, so this also shows that a refusal leaves it ready for another
    // attempt.
    card->trigger(FriendDetailContent::Action(action));
    confirmNext();
    QTRY_VERIFY(toastShown(m_window.get(), done));
    QTRY_VERIFY(!overlay);
    // Deleting is the one action of the three that ends the friendship, so the store is checked
    // for that row alone. Its update may come after the card has closed, hence the wait.
    if (path.endsWith(QLatin1String("delete")))
        QTRY_VERIFY(!FriendStore::instance().friendRecord(kBob));
}

void FriendPopupsTest::answerRequest_data()
{
    // The status is the number sent in the form: 1 accepts and 2 rejects. The text is used twice,
    // for the toast and for the row afterwards.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("shown");
    QTest::newRow("accept") << 1 << QStringLiteral("已同意");
    QTest::newRow("reject") << 2 << QStringLiteral("已拒绝");
}

void FriendPopupsTest::answerRequest()
{
    QFETCH(int, status);
    QFETCH(QString, shown);
    seedRequests();
    NewFriendDialogContent *body = openRequests();
    QCOMPARE(body->requests().size(), 2);
    // Both buttons are fetched before the click because they are examined while the request is
    // under way, and the reload afterwards takes them away.
    QAbstractButton *accept = body->acceptButton(7);
    QAbstractButton *reject = body->rejectButton(7);
    QVERIFY(accept && reject);
    QVERIFY(!body->acceptButton(8)); // already accepted: a text, no buttons
    QVERIFY(rowTexts(body->list()->rows()[1]).contains(QStringLiteral("已同意")));

    // Set up ahead of the click, so that the toast is in the log however soon the reply comes.
    const testsupport::ToastLog toasts;
    (status == 1 ? accept : reject)->click();
    // Both buttons wait; "同意" shows its spinner.
    QVERIFY(body->isBusy(7));
    // Nothing has run the event loop since the click, so the reply cannot have been handled yet
    // and the waiting state is certain to be seen.
    QVERIFY(!accept->isEnabled() && !reject->isEnabled());
    // This holds for the reject row too: the spinner sits on the accept button whichever of the
    // two was clicked.
    QVERIFY(accept->findChild<Spinner *>()->isVisibleTo(accept));
    QTRY_VERIFY(!body->isBusy(7));
    // The field order is part of the check: rejecting must send exactly "requestId=7&status=2".
    QCOMPARE(lastBody(m_server, "/api/friend/request/handle"), QByteArray("requestId=7&status=") + QByteArray::number(status));
    QVERIFY2(toasts.texts().contains(shown), qPrintable(toasts.texts().join(u',')));
    // Read again in place: the row now says what happened.
    QTRY_VERIFY(rowTexts(body->list()->rows()[0]).contains(shown));
    // Row 0 now looks like the seeded request 8 did from the start, with a text in place of the
    // buttons.
    QVERIFY(!body->acceptButton(7));
    // Accepting makes user 501 a friend, and the store learns it separately from the popup's own
    // reload, so it gets its own wait.
    if (status == 1)
        QTRY_VERIFY(FriendStore::instance().friendRecord(kZhao));
}

// Both failures must leave request 7 open: first a refusal in the server's words on accept, then a
// reply that is not JSON on reject.
void FriendPopupsTest::requestRefusals()
{
    seedRequests();
    NewFriendDialogContent *body = openRequests();

    // A refusal: the server's text, the row still pending and usable.
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/friend/request/handle"),
                        HttpReply::fail(400, QStringLiteral("申请已过期")));
    body->acceptButton(7)->click();
    QTRY_VERIFY(!body->isBusy(7));
    QVERIFY(toastShown(m_window.get(), QStringLiteral("申请已过期")));
    // The button is looked up again rather than kept from before the click, as the row may have
    // been rebuilt meanwhile.
    QVERIFY(body->acceptButton(7) && body->acceptButton(7)->isEnabled());
    // The refused accept must not have put the sender into the friend store ahead of the server.
    QVERIFY(!FriendStore::instance().friendRecord(kZhao));

    // No usable reply: "操作失败，请重试", the row kept.
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/friend/request/handle"), HttpReply::raw(500, "oops"));
    body->rejectButton(7)->click();
    QTRY_VERIFY(!body->isBusy(7));
    QVERIFY(toastShown(m_window.get(), QStringLiteral("操作失败，请重试")));
    QVERIFY(body->rejectButton(7) && body->rejectButton(7)->isEnabled());
    // Besides the buttons, the record held by the popup must still say 0, so no status was written
    // into it in advance.
    QCOMPARE(NewFriendDialogContent::requestStatus(body->requests()[0]), 0);
}

void FriendPopupsTest::requestRowsAndRedDot()
{
    // Records as a server may send them: no id, no texts, an unknown status.
    const Json list = Json::array({Json{{"id", 11}, {"status", 0}}, Json{{"nickname", "无编号"}, {"status", 0}},
                                   Json{{"id", "12"}, {"nickname", "三"}, {"status", 3}}});
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/request/received"), HttpReply::ok(list));
    // Raised by hand before the popup opens, so that the check further down can see the load lower
    // it.
    FriendStore::instance().setHasNewRequest(true);
    NewFriendDialogContent *body = openRequests();
    QCOMPARE(body->list()->rows().size(), 3);
    QVERIFY(rowTexts(body->list()->rows()[0]).contains(QStringLiteral("未知用户")));
    QVERIFY(rowTexts(body->list()->rows()[0]).contains(QStringLiteral("请求添加你为朋友")));
    // Without an id both buttons do nothing.
    QAbstractButton *noId = body->list()->rows()[1]->findChild<QAbstractButton *>("accept");
    // The button exists although the record has no id, so the click below does reach its handler
    // and shows that nothing is sent.
    QVERIFY(noId);
    noId->click();
    // Leaves time for a request that should not come; checking at once would prove nothing.
    QTest::qWait(50);
    QCOMPARE(lastBody(m_server, "/api/friend/request/handle"), QByteArray());
    // Status 3: no buttons and no text.
    QVERIFY(!body->list()->rows()[2]->findChild<QAbstractButton *>());
    // Compares the full list, so an extra status text would fail. The name comes first and the
    // default request text second.
    QCOMPARE(rowTexts(body->list()->rows()[2]), (QStringList{QStringLiteral("三"), QStringLiteral("请求添加你为朋友")}));
    // Code 200 cleared the red dot.
    QVERIFY(!FriendStore::instance().hasNewRequest());
    ModalOverlay::closeWith(body);
    QTRY_VERIFY(!m_window->findChild<NewFriendDialogContent *>());

    // Any other code leaves it, and the list empty.
    FriendStore::instance().setHasNewRequest(true);
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/request/received"),
                        HttpReply::fail(500, QStringLiteral("内部错误")));
    body = openRequests();
    // openRequests() returned after loading had ended, so the failed reply has been handled and
    // the flag will not be lowered by it later.
    QVERIFY(FriendStore::instance().hasNewRequest());
    QVERIFY(body->list()->emptyLabel()->isVisible());
    QCOMPARE(body->list()->emptyLabel()->text(), QStringLiteral("暂无好友申请"));
}

// One popup goes through four outcomes in a row: cancelled, refused, no usable reply, success.
// Each part needs the list as the one before left it, with all three users back in order.
void FriendPopupsTest::blockList()
{
    m_server.state()["blocks"] =
        Json::array({Json::array({kMe, kZhao}), Json::array({kMe, kQian}), Json::array({kMe, kSun})});
    // Two blanks as the remark for user 503, to be treated like no remark at all.
    m_server.state()["remarks"]["7:503"] = "  ";
    m_window->show();
    BlackListContent::showPopup(m_window.get());
    BlackListContent *body = waitFor<BlackListContent>();
    QTRY_VERIFY(!body->isLoading());
    QCOMPARE(userIds(body->users()), (QList<qint64>{kZhao, kQian, kSun}));
    // A blank remark gives way to the nickname.
    QCOMPARE(BlackListContent::nameOf(body->users()[2]), QStringLiteral("孙七"));
    // Takes the row afresh on each call, because rows are rebuilt as the list changes and a kept
    // button could be gone.
    auto unblock = [&](int row) { body->list()->rows()[row]->findChild<QAbstractButton *>("unblock")->click(); };

    // Cancelled: nothing sent.
    unblock(1);
    QVERIFY(labelShown(openConfirm(), QStringLiteral("确定将「钱多多」移出黑名单吗？")));
    confirmNext(false);
    // The answered dialog has to leave the window before the next question, or a later lookup
    // could meet the old one.
    QTRY_VERIFY(!m_window->findChild<PcConfirmDialog *>());
    QCOMPARE(body->users().size(), 3);

    // Refused: the row goes at once, then comes back in its place with the server's text.
    QList<QList<qint64>> shown;
    // Takes a snapshot of the ids at each change. The row goes and returns within one refused
    // request, which looking at the final list would not reveal.
    connect(body->list(), &PopupRowList::rowsChanged, body, [&] { shown.append(userIds(body->users())); });
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/friend/unblock"),
                        HttpReply::fail(400, QStringLiteral("对方不在黑名单中")));
    unblock(1);
    confirmNext();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("对方不在黑名单中")));
    QTRY_COMPARE(userIds(body->users()), (QList<qint64>{kZhao, kQian, kSun}));
    // The first snapshot lacks 502, taken when the row was removed ahead of the reply. The second
    // has it back in the middle, so the row returns to its old position and not to the end.
    QCOMPARE(shown.first(), (QList<qint64>{kZhao, kSun}));
    QCOMPARE(shown[1], (QList<qint64>{kZhao, kQian, kSun}));
    QCOMPARE(lastBody(m_server, "/api/friend/unblock"), QByteArray("friendId=502"));

    // No usable reply: back in place, "解除失败，请重试".
    m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/friend/unblock"), HttpReply::raw(500, "oops"));
    // Starts the record anew, so that the snapshots of the refusal are not mistaken for those of
    // this attempt.
    shown.clear();
    unblock(1);
    confirmNext();
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("解除失败，请重试")));
    // The reload after the refusal above may still land here; what matters is the row going, then
    // coming back in its place.
    const qsizetype gone = shown.indexOf(QList<qint64>{kZhao, kSun});
    // With a late reload the snapshots may run: full list, [501, 503], full list. Then gone is 1
    // and the return is at index 2. The bound is checked first because the next line reads that
    // index.
    QVERIFY(gone >= 0 && gone + 1 < shown.size());
    QCOMPARE(shown[gone + 1], (QList<qint64>{kZhao, kQian, kSun}));
    QTRY_COMPARE(userIds(body->users()), (QList<qint64>{kZhao, kQian, kSun}));

    // Success; unblocking the rest leaves the empty text.
    for (int i = 0; i < 3; ++i) {
        // Unblocks the top row each time, as the others move up. The size expected after each pass
        // is 2, 1 and 0.
        unblock(0);
        confirmNext();
        QTRY_COMPARE(body->users().size(), 2 - i);
    }
    QTRY_VERIFY(toastShown(m_window.get(), QStringLiteral("已解除拉黑")));
    QVERIFY(body->list()->emptyLabel()->isVisible());
    QCOMPARE(body->list()->emptyLabel()->text(), QStringLiteral("暂无拉黑的联系人"));
    // The server's own list is empty as well, so the rows did not just vanish from the popup.
    QVERIFY(!m_server.state()["blocks"].size());
}

void FriendPopupsTest::blockedNamesAreCut_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("name");
    // 1 << 20 is 1,048,576 characters. The two letters differ so that a mix-up of nickname and
    // remark would show.
    const QString nick(1 << 20, u'n');
    const QString remark(1 << 20, u'r');
    // Adds the id to a copy of the given fields, because an entry needs one to be unblocked.
    const auto entry = [](const Json &fields) {
        Json e = fields;
        e["userId"] = kZhao;
        return json::dump(e);
    };
    // The expected text comes from the same helper that bounds shown texts, so the test does not
    // fix the length itself.
    QTest::newRow("a megabyte nickname") << entry({{"nickname", json::toStd(nick)}}) << showntext::bounded(nick);
    QTest::newRow("a megabyte remark") << entry({{"nickname", "赵六"}, {"remark", json::toStd(remark)}})
                                       << showntext::bounded(remark);
    // The leading blanks must go before the cut. Cutting first would leave nothing but blanks, and
    // the nickname would wrongly be shown in place of "老赵".
    QTest::newRow("a megabyte of blanks before the remark")
        << entry({{"nickname", "赵六"}, {"remark", std::string(1 << 20, ' ') + "老赵 "}}) << QStringLiteral("老赵");
    // Here the remark is blank to the end, so the nickname is right.
    QTest::newRow("a megabyte of blanks for a remark")
        << entry({{"nickname", "赵六"}, {"remark", std::string(1 << 20, ' ')}}) << QStringLiteral("赵六");
}

// Names from outside reach the row and the question to unblock cut to a line.
void FriendPopupsTest::blockedNamesAreCut()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, name);
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/block-list"),
                        HttpReply::ok(Json::array({*json::parse(entry)})));
    m_window->show();
    BlackListContent::showPopup(m_window.get());
    BlackListContent *body = waitFor<BlackListContent>();
    QTRY_VERIFY(!body->isLoading());
    QCOMPARE(body->list()->rows().size(), 1);
    body->list()->rows()[0]->findChild<QAbstractButton *>("unblock")->click();
    PcConfirmDialog *question = openConfirm();
    QVERIFY(question);
    // The question is compared in full, so a name that was not cut, or was cut elsewhere, would
    // fail to match.
    QVERIFY(labelShown(question, QStringLiteral("确定将「%1」移出黑名单吗？").arg(name)));
    confirmNext(false);
    QTRY_VERIFY(!m_window->findChild<PcConfirmDialog *>());
}

// Every row is a widget: a server's list is shown up to a bound.
void FriendPopupsTest::longListIsBounded()
{
    // The loop below runs up to and including kMaxPopupRows, which makes one entry more than may
    // be shown, the smallest list that has to be cut.
    Json list = Json::array();
    for (int i = 0; i <= kMaxPopupRows; ++i)
        list.push_back(Json{{"userId", 10000 + i}, {"nickname", "u" + std::to_string(i)}});
    m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/friend/block-list"), HttpReply::ok(list));
    m_window->show();
    BlackListContent::showPopup(m_window.get());
    BlackListContent *body = waitFor<BlackListContent>();
    QTRY_VERIFY(!body->isLoading());
    // The users are cut along with the rows, so that an index into one remains valid for the
    // other.
    QCOMPARE(body->users().size(), kMaxPopupRows);
    QCOMPARE(body->list()->rows().size(), kMaxPopupRows);
}

JIXUN_TEST_MAIN(FriendPopupsTest)
#include "friend_popups_test.moc"
