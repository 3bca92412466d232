// Every page and popup that saves something to the server, on both interfaces, through its
// own controls against the local server: while the save is on the server, the user's back
// (Esc, the bar's back or close button, a click outside) leaves it where it is; then the
// server refuses it, fails with HTTP 500 or never answers, and the failure is said, on the
// page while the user stays, over the window (naming what was not saved) once they left.
#include "mobile_fixture.h"

#include "core/api/connect_limit.h"
#include "features/chat/group_avatar_page.h"
#include "features/friend/friend_detail_page.h"
#include "features/friend/remark_edit_page.h"
#include "features/group/edit_group_pages.h"
#include "features/moments/my_moments_page.h"
#include "features/profile/change_avatar_page.h"
#include "features/profile/edit_nickname_page.h"
#include "features/profile/privacy_setting_page.h"
#include "features_desktop/contacts/friend_detail_drawer.h"
#include "features_desktop/group/group_avatar_popup_pc.h"
#include "features_desktop/group/group_edit_popups_pc.h"
#include "widgets/collapsing_cover_header.h"
#include "widgets/desktop_popup.h"
#include "widgets/hover_button.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_button.h"
#include "widgets/mobile_text_field.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/pc/show_input_dialog_pc.h"
#include "widgets/server_save.h"
#include "widgets/setting_cell.h"
#include "widgets/switch_cell.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>
#include <functional>

using namespace mobiletest;

class SavesTest;

namespace {

enum Failure { Refused, ServerError, NoAnswer };
const char *const kFailureNames[] = {"refused", "HTTP 500", "no answer"};
constexpr qint64 kBob = 42, kGroup = 3001;

// One save: where the user makes it and how, the request that carries it, and what each
// failure says on its page.
struct Save {
    const char *name;
    QString what; // as the window names it once the page is gone
    QString method;
    QString path;
    bool desktop;
    // Opens the page or popup the save is made on and makes it (SavesTest::arm() right before
    // the user's last step): the widget it is made on.
    std::function<QWidget *(SavesTest &)> make;
    QStringList said; // on the page, by failure: the text or its beginning
};

} // namespace

class SavesTest : public MobileFixture
{
    Q_OBJECT
public:
    FakeOpenDialog dialog;
    QTemporaryDir pictures;
    QString picture;

    AppNavigator *nav() const { return m_nav; }
    TestServer &server() { return m_server; }
    // The failure of this row, for the request the next step sends: held on the server first.
    std::function<void()> arm;
    // The top widget of type T under the navigator, once it shows.
    template <class T> T *waitFor()
    {
        T *w = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((w = m_nav->findChild<T *>()) && w->isVisible(), 10000); }();
        return w;
    }
    template <class T> T *pushed(T *page)
    {
        m_nav->push(page);
        [&] { QTRY_VERIFY(page->isVisible()); }();
        return page;
    }

private slots:
    void initTestCase()
    {
        start();
        signInAsAlice();
        OpenFileDialog::setInstance(&dialog);
        QImage img(400, 300, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        picture = pictures.filePath(QStringLiteral("photo.png"));
        QVERIFY(img.save(picture));
        dialog.path = picture;
    }
    void cleanupTestCase()
    {
        OpenFileDialog::setInstance(nullptr);
        finish();
    }
    void cleanup()
    {
        apiclient::setReplyDeadlineMs(0);
        m_server.dropHeld();
        for (const QString &path : {QStringLiteral("/api/user/update-nickname"), QStringLiteral("/api/user/update-avatar"),
                                    QStringLiteral("/api/user/update"), QStringLiteral("/api/friend/remark"),
                                    QStringLiteral("/api/group/update"), QStringLiteral("/api/moments/cover")})
            m_server.releasePath(path);
        m_server.clearLogs();
    }

    void failuresAreSaid_data();
    void failuresAreSaid();
};

namespace {

const QList<Save> &saves()
{
    const QString noAnswer = serversave::noAnswer();
    static const QList<Save> all{
        {"修改昵称", QStringLiteral("昵称"), QStringLiteral("POST"), QStringLiteral("/api/user/update-nickname"), false,
         [](SavesTest &t) -> QWidget * {
             auto *page = t.pushed(new EditNicknamePage(QStringLiteral("爱丽丝")));
             page->field()->setText(QStringLiteral("新昵称"));
             t.arm();
             tap(page->doneButton());
             return page;
         },
         {QStringLiteral("修改失败，请稍后再试"), QStringLiteral("修改失败，请稍后再试"), noAnswer}},
        {"更换头像", QStringLiteral("头像"), QStringLiteral("POST"), QStringLiteral("/api/user/update-avatar"), false,
         [](SavesTest &t) -> QWidget * {
             auto *page = t.pushed(new ChangeAvatarPage(QString(), {}));
             t.arm();
             tap(page->changeButton());
             return page;
         },
         {QStringLiteral("头像更新失败"), QStringLiteral("头像更新失败"), noAnswer}},
        {"隐私设置", QStringLiteral("隐私设置"), QStringLiteral("POST"), QStringLiteral("/api/user/update"), false,
         [](SavesTest &t) -> QWidget * {
             auto *page = t.pushed(new PrivacySettingPage());
             t.arm();
             tap(page->phoneRow());
             return page;
         },
         {QStringLiteral("设置失败，请稍后重试"), QStringLiteral("设置失败，请稍后重试"), noAnswer}},
        {"设置备注", QStringLiteral("备注"), QStringLiteral("POST"), QStringLiteral("/api/friend/remark"), false,
         [](SavesTest &t) -> QWidget * {
             auto *page = t.pushed(new FriendDetailPage(kBob));
             [&] { QTRY_VERIFY_WITH_TIMEOUT(page->remarkRow() && page->remarkRow()->isVisible(), 10000); }();
             tap(page->remarkRow());
             auto *edit = t.waitFor<RemarkEditPage>();
             edit->field()->setText(QStringLiteral("老鲍"));
             t.arm();
             tap(edit->doneButton());
             return page; // the save runs on the friend's page once 设置备注 closed
         },
         {QStringLiteral("操作失败"), QStringLiteral("设置备注失败"), noAnswer}},
        {"修改群聊名称", QStringLiteral("群名称"), QStringLiteral("POST"), QStringLiteral("/api/group/update"), false,
         [](SavesTest &t) -> QWidget * {
             auto *page = t.pushed(new EditGroupNamePage(kGroup, QStringLiteral("测试群")));
             page->field()->setText(QStringLiteral("新群名"));
             t.arm();
             tap(page->saveButton());
             return page;
         },
         {QStringLiteral("修改失败"), noAnswer, noAnswer}},
        {"群公告", QStringLiteral("群公告"), QStringLiteral("POST"), QStringLiteral("/api/group/update"), false,
         [](SavesTest &t) -> QWidget * {
             auto *page = t.pushed(new EditGroupNoticePage(kGroup, QString(), true));
             page->field()->setPlainText(QStringLiteral("新公告"));
             t.arm();
             tap(page->saveButton());
             return page;
         },
         {QStringLiteral("修改失败"), QStringLiteral("修改失败"), QStringLiteral("修改失败")}},
        {"群头像", QStringLiteral("群头像"), QStringLiteral("POST"), QStringLiteral("/api/group/update"), false,
         [](SavesTest &t) -> QWidget * {
             auto *page = t.pushed(new GroupAvatarPage(QString(), kGroup, true));
             t.arm();
             tap(page->changeButton());
             return page;
         },
         {QStringLiteral("上传失败"), QStringLiteral("上传失败"), QStringLiteral("上传失败")}},
        {"朋友圈封面", QStringLiteral("朋友圈封面"), QStringLiteral("PUT"), QStringLiteral("/api/moments/cover"), false,
         [](SavesTest &t) -> QWidget * {
             MyMomentsPage *page = t.pushed(MyMomentsPage::mine());
             [&] { QTRY_VERIFY(page->header()->isVisible()); }();
             // Once its cover was read: the save goes to the same address.
             [&] { QTRY_VERIFY(requestCount(t.server(), QStringLiteral("/api/moments/cover")) > 0 && t.server().heldCount() == 0); }();
             t.arm();
             const QPoint onCover(20, CollapsingCoverHeader::kToolbar + 60);
             QTest::mouseClick(page->header(), Qt::LeftButton, {}, onCover);
             return page;
         },
         {QStringLiteral("封面保存失败"), QStringLiteral("封面保存失败"), QStringLiteral("封面保存失败")}},
        {"桌面 设置备注", QStringLiteral("备注"), QStringLiteral("POST"), QStringLiteral("/api/friend/remark"), true,
         [](SavesTest &t) -> QWidget * {
             FriendDetailDrawer::show(t.nav(), kBob);
             auto *card = t.waitFor<FriendDetailContent>();
             [&] { QTRY_VERIFY(card->record().has_value() && card->tile(QStringLiteral("备注"))); }();
             QTest::mouseClick(card->tile(QStringLiteral("备注")), Qt::LeftButton);
             auto *input = t.waitFor<PcTextInputDialog>();
             input->field()->setPlainText(QStringLiteral("老鲍"));
             t.arm();
             input->confirmButton()->click();
             return card;
         },
         {QStringLiteral("操作失败"), QStringLiteral("设置备注失败"), noAnswer}},
        {"桌面 修改群聊名称", QStringLiteral("群名称"), QStringLiteral("POST"), QStringLiteral("/api/group/update"), true,
         [](SavesTest &t) -> QWidget * {
             EditGroupNamePopupPC::show(t.nav(), kGroup, QStringLiteral("测试群"));
             auto *body = t.waitFor<EditGroupNameBodyPC>();
             body->field()->setText(QStringLiteral("新群名"));
             t.arm();
             ModalOverlay::of(body)->findChild<PcBusyButton *>()->click();
             return body;
         },
         {QStringLiteral("修改失败"), noAnswer, noAnswer}},
        {"桌面 群公告", QStringLiteral("群公告"), QStringLiteral("POST"), QStringLiteral("/api/group/update"), true,
         [](SavesTest &t) -> QWidget * {
             EditGroupNoticePopupPC::show(t.nav(), kGroup, true, QStringLiteral("旧公告"));
             auto *body = t.waitFor<EditGroupNoticeBodyPC>();
             body->field()->setPlainText(QStringLiteral("新公告"));
             t.arm();
             ModalOverlay::of(body)->findChild<PcBusyButton *>()->click();
             return body;
         },
         {QStringLiteral("修改失败"), QStringLiteral("修改失败"), QStringLiteral("修改失败")}},
        {"桌面 群头像", QStringLiteral("群头像"), QStringLiteral("POST"), QStringLiteral("/api/group/update"), true,
         [](SavesTest &t) -> QWidget * {
             GroupAvatarPopupPC::show(t.nav(), QString(), kGroup, true);
             auto *body = t.waitFor<GroupAvatarBodyPC>();
             t.arm();
             body->changeButton()->click();
             return body;
         },
         {QStringLiteral("上传失败"), QStringLiteral("上传失败"), QStringLiteral("上传失败")}},
    };
    return all;
}

// The user's ways back from `holder`'s page or popup: Esc, then its bar's back and close
// buttons, then a click outside a popup.
void tryToGoBack(AppNavigator *nav, QWidget *holder)
{
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : nav, Qt::Key_Escape);
    if (auto *popup = qobject_cast<DesktopPopup *>(ModalOverlay::of(holder))) {
        for (QAbstractButton *b : {static_cast<QAbstractButton *>(popup->backButton()), static_cast<QAbstractButton *>(popup->closeButton())})
            if (b)
                b->click();
    }
    if (auto *dialog = qobject_cast<DialogOverlay *>(ModalOverlay::of(holder)))
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
    else if (auto *bar = holder->findChild<MobileAppBar *>(); bar && bar->leadingButton())
        tap(bar->leadingButton());
}

} // namespace

void SavesTest::failuresAreSaid_data()
{
    QTest::addColumn<int>("save");
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("leave");
    for (int s = 0; s < saves().size(); ++s)
        for (const int f : {Refused, ServerError, NoAnswer})
            for (const bool leave : {false, true})
                QTest::addRow("%s, %s, %s", saves()[s].name, kFailureNames[f], leave ? "left" : "staying") << s << f << leave;
}

void SavesTest::failuresAreSaid()
{
    QFETCH(int, save);
    QFETCH(int, failure);
    QFETCH(bool, leave);
    const Save &s = saves()[save];
    freshNavigator(new QWidget());
    m_nav->resize(s.desktop ? QSize(980, 720) : QSize(390, 844));
    QVERIFY(QTest::qWaitForWindowExposed(m_nav));
    // Nothing is said or shows from before.
    const int toastsBefore = int(toasts(m_nav).size());

    arm = [&] {
        m_server.holdPath(s.path);
        if (failure == Refused)
            m_server.queueReply(s.method, s.path, HttpReply::raw(200, R"({"code":400})"));
        else if (failure == ServerError)
            m_server.queueReply(s.method, s.path, HttpReply::raw(500, R"({"code":500,"message":"服务器错误"})"));
        else // time enough to try every way back first
            apiclient::setReplyDeadlineMs(3000);
    };
    QWidget *holder = s.make(*this);
    QVERIFY(holder);
    const QPointer<QWidget> on(holder);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.heldCount(), 1, 10000);

    // While it is on the server, every way back leaves the page or popup where it is.
    tryToGoBack(m_nav, holder);
    QVERIFY(on && AppNavigator::isOpen(on));
    QVERIFY(serversave::running(holder));

    if (leave) {
        // Gone in a way that is not the back: another page took the window, the popup went.
        if (ModalOverlay *overlay = ModalOverlay::of(holder))
            overlay->finish();
        else
            m_nav->popToFirst();
        QVERIFY(!AppNavigator::isOpen(on));
    }
    // Answered now, or never.
    if (failure != NoAnswer)
        m_server.releasePath(s.path);
    const QString expected = (leave ? s.what + QStringLiteral("未保存：") : QString()) + s.said[failure];
    const auto said = [&] {
        const QStringList shown = toasts(m_nav).mid(toastsBefore);
        return std::any_of(shown.cbegin(), shown.cend(), [&](const QString &t) { return t.startsWith(expected); });
    };
    QTRY_VERIFY2_WITH_TIMEOUT(said(), qPrintable(toasts(m_nav).join(u'|')), 15000);
    QTRY_VERIFY(!serversave::running(m_nav));
    if (!leave)
        QVERIFY(on && AppNavigator::isOpen(on));
}

QTEST_MAIN(SavesTest)
#include "server_saves_test.moc"
