// The mobile sign-in, registration and reset pages and the desktop sign-in confirmation,
// against the local test server.
#include "mobile_fixture.h"

#include "core/db/db_helper.h"
#include "features/auth/account_rules.h"
#include "features/auth/forget_password_page.h"
#include "features/auth/login_page.h"
#include "features/auth/pc_login_confirm_page.h"
#include "utils/text_words.h"
#include "widgets/app_fonts.h"
#include "features/auth/register_page.h"
#include "features/auth/sms_code_button.h"
#include "features/root/root_tab_page.h"
#include "widgets/mobile_button.h"
#include "widgets/mobile_text_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

using namespace mobiletest;

namespace {

// Replaces what the field holds, so one test can fill the same field several times. One character
// outside ASCII sends the whole text through insert(): "新人" goes in at once, " alice " key by key.
// An empty text just leaves the field empty.
void type(MobileTextField *f, const QString &text)
{
    f->edit()->clear();
    // Typed key by key where the test library can; Chinese goes in as an input method would.
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 128;
    if (ascii)
        QTest::keyClicks(f->edit(), text);
    else
        f->edit()->insert(text);
}

} // namespace

// Qt Test runs init() and cleanup() around each function and each data row, so page tests start
// with an empty request log, empty settings and nobody signed in. The server and the tick of the
// SMS button outlast a single function. Pages go into m_nav through freshNavigator(), and toasts
// are read back from it. The class is declared in a .cpp file, so its moc output is included at
// the end.
class MobileAuthTest : public MobileFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        start();
        // The tick is a static setting that holds until smsCountdown() changes it. At 5 ms the 60
        // steps of the lock take about 0.3 s instead of a minute.
        SmsCodeButton::setTickMs(5);
        // The program's fonts, and its word dictionary as it loads it once its window shows.
        appfonts::install();
        // The words load in the background, and confirmPage() checks where its lines break, so the
        // suite waits here until they are ready.
        textwords::prepareInBackground();
        QTRY_VERIFY(textwords::wordsReady());
    }
    void init()
    {
        // Tests count the logged bodies, for example exactly one sign-in request in
        // loginSuccess(), so requests of the previous function must be gone.
        m_server.clearLogs();
        // A remembered account or mode from an earlier sign-in would change how the next LoginPage
        // opens; loginSuccess() relies on phone mode being the start.
        QSettings().clear();
    }
    void cleanup()
    {
        // Qt Test calls cleanup() after a failed check too, so a test that stops while signed in
        // does not pass its session on.
        signOut();
        delete m_nav;
        // Functions such as phoneRules() make no navigator; the null keeps the next cleanup() from
        // deleting the old one again.
        m_nav = nullptr;
    }
    void cleanupTestCase() { finish(); }

    void loginChecks_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("agreed");
        QTest::addColumn<QString>("toast");
        // This row breaks both rules and expects the message about empty fields, which fixes the
        // order: the fields are checked before the agreement.
        QTest::newRow("both empty, not agreed") << "" << "" << false << "请输入账号和密码";
        QTest::newRow("spaces only") << "   " << "pw7" << true << "请输入账号和密码";
        // The password is a single space. It counts as empty because outer spaces are trimmed
        // before the check.
        QTest::newRow("no password") << "alice" << " " << true << "请输入账号和密码";
        QTest::newRow("not agreed") << "alice" << "pw7" << false << "请先阅读并同意《用户协议》和《隐私政策》";
    }
    // The toast is compared straight after the click, without waiting, because these checks run
    // inside the click and answer before any request is made.
    void loginChecks()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(bool, agreed);
        QFETCH(QString, toast);
        auto *page = new LoginPage();
        freshNavigator(page);
        type(page->accountField(), account);
        type(page->passwordField(), password);
        page->agreementBox()->setChecked(agreed);
        page->loginButton()->click();
        QCOMPARE(lastToast(m_nav), toast);
        QVERIFY(bodiesOf(m_server, QStringLiteral("/api/auth/login")).isEmpty());
        QVERIFY(!page->isBusy());
    }

    // User-name mode, outer spaces trimmed: the request, the remembered account, the shell.
    void loginSuccess()
    {
        auto *page = new LoginPage();
        freshNavigator(page);
        // With the settings cleared by init(), the page has no stored mode and opens for a phone
        // number.
        QVERIFY(page->isPhoneMode());
        QCOMPARE(page->accountField()->hint(), QStringLiteral("手机号"));
        type(page->accountField(), QStringLiteral(" alice "));
        page->modeButton()->click(); // the typed account stays
        QCOMPARE(page->accountField()->text(), QStringLiteral(" alice "));
        QCOMPARE(page->accountField()->hint(), QStringLiteral("用户名"));
        QCOMPARE(page->modeButton()->text(), QStringLiteral("使用手机号登录"));
        // Spaces around the password are trimmed as well as those around the account; the body
        // checked below carries "pw7".
        type(page->passwordField(), QStringLiteral(" pw7 "));
        // A real mouse click tests the box's own handling, where the other tests simply call
        // setChecked().
        QTest::mouseClick(page->agreementBox(), Qt::LeftButton);
        QVERIFY(page->agreementBox()->isChecked());
        page->loginButton()->click();
        // No event loop has run since the click, so the reply cannot have been handled yet and the
        // busy state can be checked without a race.
        QVERIFY(page->isBusy());
        QVERIFY(!page->loginButton()->isEnabled());
        page->loginButton()->click(); // ignored while busy

        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<RootTabPage *>(m_nav->currentPage()), 10000);
        // A depth of 1 means the shell took the place of the sign-in page instead of being stacked
        // on it, so there is nothing to go back to. The page pointer is not used after this.
        QCOMPARE(m_nav->depth(), 1);
        const auto bodies = bodiesOf(m_server, QStringLiteral("/api/auth/login"));
        // One body for two clicks proves that the second click sent nothing.
        QCOMPARE(bodies.size(), 1);
        const Json body = *json::parse(bodies.first());
        QCOMPARE(json::str(body, "username"), QStringLiteral("alice"));
        QCOMPARE(json::str(body, "password"), QStringLiteral("pw7"));
        // The mobile page also reports "pc" as its platform; this fixes the value the server
        // receives.
        QCOMPARE(json::str(body, "platform"), QStringLiteral("pc"));
        QSettings s;
        // The trimmed account is stored, not the " alice " that was typed, together with the mode
        // the page was in.
        QCOMPARE(s.value(LoginPage::kLastAccountKey).toString(), QStringLiteral("alice"));
        QCOMPARE(s.value(LoginPage::kLastModePhoneKey).toBool(), false);
        QCOMPARE(AuthStore::instance().uid(), 7);

        // The next sign-in page opens in user-name mode with the account, cursor at its end.
        auto *again = new LoginPage();
        freshNavigator(again);
        QVERIFY(!again->isPhoneMode());
        QCOMPARE(again->accountField()->text(), QStringLiteral("alice"));
        // "alice" has five letters, so position 5 is behind the last one.
        QCOMPARE(again->accountField()->edit()->cursorPosition(), 5);
    }

    // A database file that cannot be used is replaced and the sign-in goes on, with a word;
    // when no database can be opened at all, the sign-in fails, says why, and keeps nothing.
    void loginWithBadDatabase_data()
    {
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("toast");
        QTest::newRow("unreadable file") << true << "本地数据库已损坏，已重新创建";
        QTest::newRow("no usable database folder") << false << "无法打开本地数据库，请检查磁盘空间和文件权限";
    }
    // Both rows run the same sign-in and differ in how the database is broken. With an unreadable
    // file the shell still opens; with no usable folder the page stays and every trace of the
    // session has to be gone.
    void loginWithBadDatabase()
    {
        QFETCH(bool, opens);
        QFETCH(QString, toast);
        // Keeps each toast in order and still shows it. lastToast() gives just the latest one,
        // while the list can prove that exactly one toast appeared during the whole sign-in.
        struct Recorder : ToastUi {
            QStringList shown;
            void showToast(const QString &text) override
            {
                shown.append(text);
                ToastUi::showToast(text);
            }
        } recorder;
        UiBridge::set(&recorder);
        // Declared after recorder, so it is destroyed first: the bridge points to m_ui again
        // before the recorder goes. That also holds when a failed check returns early, and no
        // later toast reaches a dead object.
        struct Restore {
            ToastUi *ui;
            ~Restore() { UiBridge::set(ui); }
        } restore{&m_ui};
        // 7 is the uid that this sign-in yields, so it is this user's database that cannot be
        // used.
        testsupport::BadDatabase bad(7, opens ? testsupport::BadDatabase::Kind::UnreadableFile
                                              : testsupport::BadDatabase::Kind::NoFolder);
        QVERIFY(bad.isReady());

        auto *page = new LoginPage();
        freshNavigator(page);
        type(page->accountField(), QStringLiteral("alice"));
        type(page->passwordField(), QStringLiteral("pw7"));
        page->agreementBox()->setChecked(true);
        page->loginButton()->click();
        if (opens) {
            // The shell appearing is the sign that the sign-in went through despite the bad file.
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<RootTabPage *>(m_nav->currentPage()), 10000);
            QCOMPARE(AuthStore::instance().uid(), 7);
            QVERIFY(DBHelper::instance().isOpen());
            // The unusable file is set aside rather than thrown away: one kept copy for one
            // replacement.
            QCOMPARE(bad.keptAside().size(), 1);
        } else {
            // No page change marks a failed sign-in, so the end of the busy state is what the test
            // waits for.
            QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), 10000);
            QCOMPARE(m_nav->currentPage(), page);
            QCOMPARE(page->accountField()->text(), QStringLiteral("alice"));
            QVERIFY(page->loginButton()->isEnabled());
            // Nothing kept for the next start, no link opened, no database left open.
            QVERIFY(!AuthStore::instance().isLogin());
            // The uid in the settings and the token in the token storage are kept in two places,
            // so each is checked by itself.
            QVERIFY(!QSettings().contains(QStringLiteral("uid")));
            QVERIFY(QCoro::waitFor(TokenStorage::current().read(AuthStore::kTokenKey)).isEmpty());
            QVERIFY(!WSClient::instance().isConnected() && !WSClient::instance().isConnecting());
            QVERIFY(!DBHelper::instance().isOpen());
        }
        // Comparing the whole list also rules out a second, more general message after the
        // specific one.
        QCOMPARE(recorder.shown, QStringList{toast});
        // The local objects, bad among them, are destroyed before cleanup() runs, so its own
        // signOut() would come too late for this.
        signOut(); // before the files go
    }

    // A refused password leaves the page as it was, so the user can correct it and press again.
    // The account is remembered on success alone, which is why the key must be missing here.
    void loginFailureKeepsFields()
    {
        auto *page = new LoginPage();
        freshNavigator(page);
        type(page->accountField(), QStringLiteral("13900000007"));
        type(page->passwordField(), QStringLiteral("wrong"));
        page->agreementBox()->setChecked(true);
        page->loginButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), 10000);
        QCOMPARE(m_nav->currentPage(), page);
        QCOMPARE(page->accountField()->text(), QStringLiteral("13900000007"));
        QCOMPARE(page->passwordField()->text(), QStringLiteral("wrong"));
        QVERIFY(page->loginButton()->isEnabled());
        QVERIFY(!QSettings().contains(LoginPage::kLastAccountKey));
        QVERIFY(!AuthStore::instance().isLogin());
        // The server's message, shown by the sign-in service.
        QTRY_COMPARE(lastToast(m_nav), QStringLiteral("用户名或密码错误"));
    }

    // The page leaves while the request runs: nothing is written, nothing navigates.
    void loginPageClosedDuringRequest()
    {
        auto *page = new LoginPage();
        // A plain widget lies below the page, so that pop() has something to return to and the
        // depth afterwards is 1.
        freshNavigator(new QWidget());
        m_nav->push(page);
        type(page->accountField(), QStringLiteral("alice"));
        type(page->passwordField(), QStringLiteral("pw7"));
        page->agreementBox()->setChecked(true);
        page->loginButton()->click();
        // The pop follows the click with no event loop between them, so the reply is bound to
        // arrive after the page has left the stack.
        m_nav->pop();
        // The sign-in itself is not cancelled: the service finishes it and the store reports a
        // login, though the page is no longer there to act on it.
        QTRY_VERIFY_WITH_TIMEOUT(AuthStore::instance().isLogin(), 10000);
        // The checks below are for things that must not happen, so there is no event to wait for;
        // the pause gives a late navigation or write time to show up.
        QTest::qWait(300);
        QCOMPARE(m_nav->depth(), 1);
        QVERIFY(!qobject_cast<RootTabPage *>(m_nav->currentPage()));
        QVERIFY(!QSettings().contains(LoginPage::kLastAccountKey));
    }

    void loginLinks()
    {
        auto *page = new LoginPage();
        freshNavigator(page);
        // The second round shows that each link still works after its page has been opened and
        // closed once.
        for (int round = 0; round < 2; ++round) {
            page->forgetButton()->click();
            QVERIFY(qobject_cast<ForgetPasswordPage *>(m_nav->currentPage()));
            // The two ways back are both covered: the Escape key here and userBack() for the
            // registration page below.
            QTest::keyClick(m_nav->currentPage(), Qt::Key_Escape);
            QCOMPARE(m_nav->currentPage(), page);
            page->registerButton()->click();
            QVERIFY(qobject_cast<RegisterPage *>(m_nav->currentPage()));
            QVERIFY(m_nav->userBack());
            // The signal is emitted directly with the link's target, which spares the test from
            // finding the link's position in the text.
            emit page->agreementText()->linkActivated(QStringLiteral("agreement"));
            QCOMPARE(m_nav->currentPage()->objectName(), QStringLiteral("UserAgreementPage"));
            m_nav->pop();
            emit page->agreementText()->linkActivated(QStringLiteral("privacy"));
            QCOMPARE(m_nav->currentPage()->objectName(), QStringLiteral("PrivacyPolicyPage"));
            m_nav->pop();
        }
    }

    void phoneRules_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("registers");
        QTest::addColumn<bool>("resets");
        // The one row where the two rules differ: 12912345678 may reset a password but not
        // register. Registration wants a second digit of 3 or more, as the rows with 3 and 9
        // confirm.
        QTest::newRow("second digit 2") << "12912345678" << false << true;
        QTest::newRow("second digit 3") << "13912345678" << true << true;
        QTest::newRow("second digit 9") << "19912345678" << true << true;
        QTest::newRow("ten digits") << "1391234567" << false << false;
        QTest::newRow("twelve digits") << "139123456789" << false << false;
        // The last character is a fullwidth 8. The text has eleven characters and Unicode calls
        // each of them a digit, so this row fails if the rule accepts more than ASCII digits.
        QTest::newRow("fullwidth digit") << QStringLiteral("1391234567８") << false << false;
        QTest::newRow("not 1") << "23912345678" << false << false;
    }
    void phoneRules()
    {
        QFETCH(QString, phone);
        QFETCH(bool, registers);
        QFETCH(bool, resets);
        QCOMPARE(accountrules::isRegisterPhone(phone), registers);
        QCOMPARE(accountrules::isResetPhone(phone), resets);
    }

    void registerChecks_data()
    {
        QTest::addColumn<QStringList>("form"); // user, phone, password, confirm, email, nickname, code
        QTest::addColumn<QString>("error");
        // An empty error text stands for an accepted form. The rows leave one thing wrong at a
        // time, apart from the first, so the message shows which rule answered.
        const auto row = [](const char *name, QStringList f, const char *error) { QTest::newRow(name) << f << QString::fromUtf8(error); };
        row("all empty", {"", "", "", "", "", "", ""}, "请填写完整的必填信息");
        row("no confirmation", {"bob2", "13912345678", "pw", "", "", "", "123456"}, "请填写完整的必填信息");
        row("phone 12", {"bob2", "12912345678", "pw", "pw", "", "", "123456"}, "手机号格式不正确");
        row("mismatch", {"bob2", "13912345678", "pw", "pw2", "", "", "123456"}, "两次输入密码不一致");
        // "pw" and "pw " match because registerChecks() trims the form before it asks for the
        // error.
        row("trailing space matches", {"bob2", "13912345678", "pw", "pw ", "", "", "123456"}, "");
        // The four rows from here bound the last label of the address: "c" with one letter and
        // "abcde" with five are refused, while "cn" and "info" pass, so two to four letters are
        // allowed.
        row("email one-letter label", {"bob2", "13912345678", "pw", "pw", "a@b.c", "", "123456"}, "邮箱格式不正确");
        row("email five-letter label", {"bob2", "13912345678", "pw", "pw", "a@b.abcde", "", "123456"}, "邮箱格式不正确");
        row("email without dot", {"bob2", "13912345678", "pw", "pw", "a@localhost", "", "123456"}, "邮箱格式不正确");
        row("email two letters", {"bob2", "13912345678", "pw", "pw", "a.b-c@mail.example.cn", "", "123456"}, "");
        row("email four letters", {"bob2", "13912345678", "pw", "pw", "x@y.info", "", "123456"}, "");
        // A missing code has its own message, unlike the other required fields, which share the
        // general one.
        row("no code", {"bob2", "13912345678", "pw", "pw", "", "", ""}, "请输入短信验证码");
        row("short code", {"bob2", "13912345678", "pw", "pw", "", "", "12345"}, "短信验证码应为6位");
        row("three-letter name passes", {"bob", "13912345678", "pw", "pw", "", "", "123456"}, "");
    }
    void registerChecks()
    {
        QFETCH(QStringList, form);
        QFETCH(QString, error);
        // The braces fill the members in the order they are declared, so the lists in the rows
        // must keep that same order, with the code last.
        const accountrules::RegisterForm f{form[0], form[1], form[2], form[3], form[4], form[5], form[6]};
        QCOMPARE(accountrules::registerError(f.trimmed()), error);
    }

    void resetChecks_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        QTest::newRow("all empty") << "" << "" << "" << "请填写完整信息";
        QTest::newRow("bad phone") << "1391234567" << "123456" << "secret" << "手机号格式不正确";
        // The phone starts with 12, which the reset accepts, so the check goes on to the code and
        // it is the five digits that fail.
        QTest::newRow("five-digit code") << "12912345678" << "12345" << "secret" << "验证码应为6位";
        QTest::newRow("five-character password") << "12912345678" << "123456" << "12345" << "新密码至少6位";
        // Six characters are the shortest password that passes; the row above has five.
        QTest::newRow("fine") << "12912345678" << "123456" << "123456" << "";
    }
    void resetChecks()
    {
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(QString, error);
        // Unlike registerChecks(), the values go in as they are, without trimming.
        QCOMPARE(accountrules::resetError(phone, code, password), error);
    }

    // Typed or pasted: only letters, digits and "_", at most 16.
    void usernameFilter()
    {
        auto *page = new RegisterPage();
        freshNavigator(page);
        // The space is dropped, then "中" and "!", which leaves "abc_d". Going through both key
        // clicks and insert() shows that the filter does not depend on how the text arrives.
        QTest::keyClicks(page->usernameField()->edit(), QStringLiteral("ab c_"));
        page->usernameField()->edit()->insert(QStringLiteral("中"));
        QTest::keyClicks(page->usernameField()->edit(), QStringLiteral("!d"));
        QCOMPARE(page->usernameField()->text(), QStringLiteral("abc_d"));
        // Filtered, this is "xy0123456789012345", 18 characters. Five of the 16 places are taken,
        // so the first 11 go in, "xy012345678", and the rest is cut off.
        page->usernameField()->edit()->insert(QStringLiteral("x y-0123456789012345"));
        QCOMPARE(page->usernameField()->text(), QStringLiteral("abc_dxy012345678"));
        // The letter is dropped and the seven digits left are cut to six.
        QTest::keyClicks(page->codeField()->edit(), QStringLiteral("12a34567"));
        QCOMPARE(page->codeField()->text(), QStringLiteral("123456"));
    }

    void smsCountdown()
    {
        auto *page = new RegisterPage();
        freshNavigator(page);
        SmsCodeButton *send = page->codeButton();
        // The phone field is still empty, so this shows the message for a missing number; the next
        // click shows the one for a wrong number. Neither may reach the server.
        send->click();
        QCOMPARE(lastToast(m_nav), QStringLiteral("请输入手机号"));
        type(page->phoneField(), QStringLiteral("12912345678"));
        send->click();
        QCOMPARE(lastToast(m_nav), QStringLiteral("手机号格式不正确"));
        QVERIFY(bodiesOf(m_server, QStringLiteral("/api/sms/sendCode")).isEmpty());

        // A refused request: its message, and no lock.
        type(page->phoneField(), QStringLiteral(" 13900000042 "));
        // The server refuses this number for registration as already taken. The lock must start
        // after a success only, so the user can correct the number and send again at once.
        send->click();
        QTRY_COMPARE(lastToast(m_nav), QStringLiteral("发送失败：该手机号已注册"));
        QCOMPARE(send->secondsLeft(), 0);
        QVERIFY(send->isEnabled());

        // A body that is not JSON.
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/sms/sendCode"), HttpReply::raw(200, "<html>"));
        send->click();
        QTRY_COMPARE(lastToast(m_nav), QStringLiteral("发送失败：Exception: 返回格式异常"));
        QCOMPARE(send->secondsLeft(), 0);

        // Sent: the lock counts down from 60 and opens again.
        type(page->phoneField(), QStringLiteral("13912345678"));
        // A tick of one minute holds the count at 60 while the checks read it; at 5 ms it could
        // already have dropped.
        SmsCodeButton::setTickMs(60000);
        send->click();
        QTRY_COMPARE(lastToast(m_nav), QStringLiteral("验证码已发送"));
        QCOMPARE(send->secondsLeft(), 60);
        QCOMPARE(send->label(), QStringLiteral("60s"));
        QVERIFY(!send->isEnabled());
        const Json body = *json::parse(bodiesOf(m_server, QStringLiteral("/api/sms/sendCode")).last());
        // The whole body is compared as text, so an extra field or another scene would fail as
        // well.
        QCOMPARE(json::dumpString(body), QStringLiteral(R"({"phone":"13912345678","scene":"register"})"));
        // At 30 ms the 60 steps take about 1.8 s: slow enough to catch a value on the way, and
        // well inside the 15 s limit.
        SmsCodeButton::setTickMs(30);
        // The first page's button is locked with the one-minute tick, so the rest of the countdown
        // is watched on a new page with a button of its own.
        auto *again = new RegisterPage();
        m_nav->push(again);
        type(again->phoneField(), QStringLiteral("13912345679"));
        again->codeButton()->click();
        // A value strictly between 0 and 60 proves that the count moves step by step rather than
        // jumping from locked to open.
        QTRY_VERIFY(again->codeButton()->secondsLeft() > 0 && again->codeButton()->secondsLeft() < 60);
        QTRY_VERIFY_WITH_TIMEOUT(again->codeButton()->secondsLeft() == 0, 15000);
        QCOMPARE(again->codeButton()->label(), QStringLiteral("发送验证码"));
        QVERIFY(again->codeButton()->isEnabled());
    }

    void registerAndSignIn()
    {
        auto *login = new LoginPage();
        freshNavigator(login);
        login->registerButton()->click();
        auto *page = qobject_cast<RegisterPage *>(m_nav->currentPage());
        QVERIFY(page);
        type(page->usernameField(), QStringLiteral("newbie"));
        type(page->phoneField(), QStringLiteral("13700000001"));
        page->codeButton()->click();
        QTRY_COMPARE(lastToast(m_nav), QStringLiteral("验证码已发送"));
        type(page->codeField(), QStringLiteral("123456"));
        type(page->passwordField(), QStringLiteral("secret1"));
        // The confirmation has a trailing space and still matches, this time through the page and
        // not just the rules function.
        type(page->confirmField(), QStringLiteral("secret1 "));
        type(page->nicknameField(), QStringLiteral("新人"));
        page->registerButton()->click();
        // One press does two things: it registers the account and then signs in with it, so the
        // shell opens without a visit to the sign-in page.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<RootTabPage *>(m_nav->currentPage()), 10000);
        QCOMPARE(m_nav->depth(), 1); // the sign-in page went too
        const Json body = *json::parse(bodiesOf(m_server, QStringLiteral("/api/auth/register")).last());
        // Empty optional fields are sent as null, not as "", and the confirmation is not sent at
        // all.
        QCOMPARE(json::dumpString(body),
                 QStringLiteral(R"({"username":"newbie","password":"secret1","phone":"13700000001","smsCode":"123456",)"
                                R"("scene":"register","email":null,"nickname":"新人","avatar":null})"));
        QCOMPARE(AuthStore::instance().username(), QStringLiteral("newbie"));
        // Registration does not remember the account for the sign-in page.
        QVERIFY(!QSettings().contains(LoginPage::kLastAccountKey));
    }

    // All three replies come with HTTP status 200, so the refusal has to be read from the body. A
    // message from the server is shown as it is; without one, or without JSON, the page falls back
    // to its general text.
    void registerRefused_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("toast");
        QTest::newRow("message") << QByteArray(R"({"code":400,"message":"用户名已存在"})") << "用户名已存在";
        QTest::newRow("no message") << QByteArray(R"({"code":500})") << "网络错误，请稍后重试";
        QTest::newRow("not json") << QByteArray("Bad Gateway") << "网络错误，请稍后重试";
    }
    void registerRefused()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, toast);
        auto *page = new RegisterPage();
        // With a widget below it, a page that closed by mistake would show up in the currentPage()
        // check.
        freshNavigator(new QWidget());
        m_nav->push(page);
        type(page->usernameField(), QStringLiteral("alice2"));
        type(page->phoneField(), QStringLiteral("13700000002"));
        type(page->codeField(), QStringLiteral("123456"));
        type(page->passwordField(), QStringLiteral("pw"));
        type(page->confirmField(), QStringLiteral("pw"));
        // The queued reply has to be in place before the click, which sends the request it
        // answers.
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/auth/register"), HttpReply::raw(200, reply));
        page->registerButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isSubmitting(), 10000);
        QCOMPARE(lastToast(m_nav), toast);
        QCOMPARE(m_nav->currentPage(), page);
        QCOMPARE(page->usernameField()->text(), QStringLiteral("alice2"));
    }

    void registeredButSignInFails()
    {
        auto *page = new RegisterPage();
        freshNavigator(new QWidget());
        m_nav->push(page);
        type(page->usernameField(), QStringLiteral("carl"));
        type(page->phoneField(), QStringLiteral("13700000003"));
        type(page->codeField(), QStringLiteral("123456"));
        type(page->passwordField(), QStringLiteral("pw"));
        type(page->confirmField(), QStringLiteral("pw"));
        // The queued reply reports success without the server creating "carl", so the automatic
        // sign-in that follows is refused. That gives a registration that succeeds and a sign-in
        // that fails.
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/auth/register"), HttpReply::ok());
        page->registerButton()->click();
        // The page closes all the same: the account counts as registered, and submitting the form
        // again would not help the user.
        QTRY_COMPARE_WITH_TIMEOUT(m_nav->depth(), 1, 10000);
        QCOMPARE(lastToast(m_nav), QStringLiteral("注册成功，但自动登录失败，请返回登录"));
        QVERIFY(!AuthStore::instance().isLogin());
    }

    void resetPassword()
    {
        auto *login = new LoginPage();
        freshNavigator(login);
        login->forgetButton()->click();
        auto *page = qobject_cast<ForgetPasswordPage *>(m_nav->currentPage());
        QVERIFY(page);
        page->resetButton()->click();
        QCOMPARE(lastToast(m_nav), QStringLiteral("请填写完整信息"));

        // Registration refuses this number because it is taken; a reset needs a number that has an
        // account, and the scene in the body tells the server which case it is.
        type(page->phoneField(), QStringLiteral("13900000042"));
        page->codeButton()->click();
        QTRY_COMPARE(lastToast(m_nav), QStringLiteral("验证码已发送"));
        QCOMPARE(json::dumpString(*json::parse(bodiesOf(m_server, QStringLiteral("/api/sms/sendCode")).last())),
                 QStringLiteral(R"({"phone":"13900000042","scene":"forgetPwd"})"));

        // Not JSON: the page stays with its fields.
        type(page->codeField(), QStringLiteral("123456"));
        type(page->passwordField(), QStringLiteral("newpass"));
        // The unusable reply serves the first press only. The second press sends the same fields
        // and gets the server's own answer.
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/user/forgetPassword"), HttpReply::raw(200, "oops"));
        page->resetButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isResetting(), 10000);
        QCOMPARE(lastToast(m_nav), QStringLiteral("重置失败：Exception: 返回格式异常"));
        QCOMPARE(m_nav->currentPage(), page);

        page->resetButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_nav->currentPage(), static_cast<QWidget *>(login), 10000);
        QCOMPARE(lastToast(m_nav), QStringLiteral("密码已重置，请返回登录"));
        QCOMPARE(json::dumpString(*json::parse(bodiesOf(m_server, QStringLiteral("/api/user/forgetPassword")).last())),
                 QStringLiteral(R"({"phone":"13900000042","scene":"forgetPwd","code":"123456","newPassword":"newpass"})"));
        // Unlike registration, a reset does not sign the user in; it returns to the sign-in page
        // that opened it.
        QVERIFY(!AuthStore::instance().isLogin());
        // The new password in the server's data shows that the second request was really carried
        // out.
        QCOMPARE(json::str(*m_server.userById(42), "password"), QStringLiteral("newpass"));
    }

    // The scanned notice on opening; answers as form fields; one in flight; the cross sends
    // nothing. The question's lines end between words and fit the phone.
    void confirmPage()
    {
        signInAsAlice();
        // Asking for a QR code makes the server record a new scan, whose id is then read from the
        // server's data.
        QCoro::waitFor(ApiClient::instance().get(QStringLiteral("/scan/qrcode")));
        const QString qrId = latestScanId(m_server);
        auto *page = new PcLoginConfirmPage(qrId);
        freshNavigator(new QWidget());
        m_nav->push(page);
        const QLabel *question = page->findChild<QLabel *>(QStringLiteral("pcLoginQuestion"));
        // Exactly one line break, and neither "你的" nor "账号" may be split by it; a break inside a
        // word would make contains() fail.
        const QStringList lines = question->text().split(u'\n');
        QVERIFY2(lines.size() == 2 && question->text().contains(QStringLiteral("你的"))
                     && question->text().contains(QStringLiteral("账号")),
                 qPrintable(question->text()));
        // Each line has to fit the label's width, or the label would wrap it again at a place of
        // its own.
        for (const QString &line : lines)
            QVERIFY(question->fontMetrics().horizontalAdvance(line) <= question->contentsRect().width());
        // Nothing has been clicked yet: opening the page is what sends the scanned notice.
        QTRY_COMPARE(bodiesOf(m_server, QStringLiteral("/api/scan/scan")).size(), 1);
        QCOMPARE(bodiesOf(m_server, QStringLiteral("/api/scan/scan")).first(), "qrId=" + qrId.toUtf8() + "&userId=7");
        const auto &scanReq = m_server.requests().last();
        QVERIFY(scanReq.headers.value("content-type").startsWith("application/x-www-form-urlencoded"));

        // A refusal the server turns down keeps the page; a second press while busy does nothing.
        m_server.setSilent(true);
        // The silent server takes the request but does not answer, which keeps the page busy for
        // as long as the checks below need.
        page->refuseButton()->click();
        QVERIFY(page->isBusy());
        QVERIFY(!page->allowButton()->isEnabled());
        page->allowButton()->click();
        QTRY_COMPARE(bodiesOf(m_server, QStringLiteral("/api/scan/confirm")).size(), 1);
        // A second request would need a moment to arrive, so the count is taken again after a
        // pause. The single body says accept=0, so it is the refusal that went out.
        QTest::qWait(100);
        QCOMPARE(bodiesOf(m_server, QStringLiteral("/api/scan/confirm")).size(), 1);
        QCOMPARE(bodiesOf(m_server, QStringLiteral("/api/scan/confirm")).first(), "qrId=" + qrId.toUtf8() + "&userId=7&accept=0");
        m_server.dropHeld();
        m_server.setSilent(false);
        delete m_nav; // the silent request is dropped with its page
        m_nav = nullptr;

        auto *again = new PcLoginConfirmPage(qrId);
        freshNavigator(new QWidget());
        m_nav->push(again);
        // The log has not been cleared since the first page, so this page's notice is the second
        // one.
        QTRY_COMPARE(bodiesOf(m_server, QStringLiteral("/api/scan/scan")).size(), 2);
        // A refusal without a message of its own makes the page show its general text.
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/scan/confirm"), HttpReply::fail(400, QString()));
        again->allowButton()->click();
        QTRY_COMPARE(lastToast(m_nav), QStringLiteral("操作失败"));
        QVERIFY(!again->isBusy());
        // The failed answer has left the page open and idle, so the same button works again, and
        // this time the server's own reply closes the page.
        again->allowButton()->click();
        QTRY_COMPARE(m_nav->depth(), 1);
        QCOMPARE(lastToast(m_nav), QStringLiteral("已允许电脑登录"));
        QCOMPARE(bodiesOf(m_server, QStringLiteral("/api/scan/confirm")).last(), "qrId=" + qrId.toUtf8() + "&userId=7&accept=1");
        QCOMPARE(json::str(m_server.state()["_scans"][json::toStd(qrId)], "status"), QStringLiteral("confirmed"));

        // The close cross: only the scanned notice goes out.
        m_server.clearLogs();
        auto *closed = new PcLoginConfirmPage(qrId);
        m_nav->push(closed);
        QTRY_COMPARE(bodiesOf(m_server, QStringLiteral("/api/scan/scan")).size(), 1);
        closed->findChild<QAbstractButton *>(QStringLiteral("appBarLeading"))->click();
        QCOMPARE(m_nav->depth(), 1);
        QTest::qWait(100);
        QVERIFY(bodiesOf(m_server, QStringLiteral("/api/scan/confirm")).isEmpty());
    }

    // The two failures are told apart: for an unknown code the server's message is shown, for HTTP
    // status 500 with an empty object the network text. The page stays open after the first, and
    // its button can be pressed again after the second.
    void confirmRefusedByServer()
    {
        signInAsAlice();
        auto *page = new PcLoginConfirmPage(QStringLiteral("no-such-code"));
        freshNavigator(new QWidget());
        m_nav->push(page);
        page->refuseButton()->click();
        QTRY_COMPARE(lastToast(m_nav), QStringLiteral("二维码不存在"));
        QCOMPARE(m_nav->currentPage(), page);
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/scan/confirm"), HttpReply::raw(500, "{}"));
        page->refuseButton()->click();
        QTRY_COMPARE(lastToast(m_nav), QStringLiteral("网络错误"));
        QVERIFY(page->refuseButton()->isEnabled());
    }

    // The demo server: a password sign-in (the first of a device is noted for its notices).
    void demoServerSignIn()
    {
        TestServer demo;
        QVERIFY(demo.start(loadFixture(testsupport::fixturePath(QStringLiteral("demo.json")))));
        QVERIFY(demo.demo());
        const QString base = ServerConfig::baseUrl, ws = ServerConfig::wsUrl;
        ServerConfig::baseUrl = demo.baseUrl();
        ServerConfig::wsUrl = demo.wsUrl();
        // The first round is the device's first sign-in to this server and the second is a repeat,
        // so both cases are run.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(QCoro::waitFor(AuthService::instance().login(QStringLiteral("13800000001"), QStringLiteral("demo123"))));
            QCOMPARE(AuthStore::instance().uid(), 10001);
            signOut();
        }
        ServerConfig::baseUrl = base;
        ServerConfig::wsUrl = ws;
    }

    // Passwords and codes never reach the log.
    void secretsStayOutOfTheLog()
    {
        // Capturing starts before the page exists, so whatever is logged while the fields are
        // filled and the form is sent is covered.
        testsupport::LogCapture log;
        auto *page = new RegisterPage();
        freshNavigator(page);
        type(page->usernameField(), QStringLiteral("dora"));
        type(page->phoneField(), QStringLiteral("13700000004"));
        type(page->codeField(), QStringLiteral("654321"));
        type(page->passwordField(), QStringLiteral("Sekr3tPw"));
        type(page->confirmField(), QStringLiteral("Sekr3tPw"));
        page->registerButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isSubmitting(), 10000);
        QVERIFY(!log.contains(QStringLiteral("Sekr3tPw")));
        QVERIFY(!log.contains(QStringLiteral("654321")));
    }
};

JIXUN_TEST_MAIN(MobileAuthTest)
#include "mobile_auth_test.moc"
