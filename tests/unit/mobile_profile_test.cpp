// The mobile profile tab and its pages: the profile card, the profile detail with its phone
// mask and ID copy, the nickname edit and the avatar change, against the local test server.
#include "mobile_fixture.h"

#include "core/app/app_profile.h"
#include "features/auth/login_page.h"
#include "features/friend/friend_detail_page.h"
#include "features/chat/avatar_picker_page.h"
#include "features/profile/change_avatar_page.h"
#include "features/profile/my_qr_code_page.h"
#include "features/profile/edit_nickname_page.h"
#include "features/profile/profile_detail_page.h"
#include "features/profile/profile_page.h"
#include "features/profile/profile_text.h"
#include "features/root/root_tab_bar.h"
#include "features/root/root_tab_page.h"
#include "turn_probe.h"
#include "utils/shown_text.h"
#include "widgets/cached_avatar_source.h"
#include "widgets/confirm_dialog.h"
#include "widgets/letter_avatar.h"
#include "utils/private_dir.h"
#include "widgets/mobile_button.h"
#include "widgets/mobile_text_field.h"
#include "widgets/setting_cell.h"
#include "widgets/theme.h"

#include <QClipboard>
#include <QLabel>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QImage>
#include <QScopeGuard>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

using namespace mobiletest;

class MobileProfileTest : public MobileFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The phone's interface: its toasts go where a title bar is or would be.
        AppProfile::select(AppProfile::Ui::Mobile);
        start();
        QVERIFY(m_picture.isValid());
        // A landscape picture: its centre square becomes the avatar.
        QImage img(120, 80, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        QVERIFY(img.save(m_picture.filePath(QStringLiteral("photo.png"))));
        OpenFileDialog::setInstance(&m_dialog);
        AvatarImageSource::set(&m_avatars);
    }
    void init()
    {
        // The server's record as the fixture has it, and the session in step with it (so a
        // late reply of the last test changes nothing).
        Json &alice = *m_server.userById(7);
        alice["nickname"] = "爱丽丝";
        alice["avatar"] = "/uploads/a.png";
        alice["phone"] = "13900000007";
        signInAsAlice();
        QCoro::waitFor(ProfileDetailPage::loadUserInfo());
        QCOMPARE(AuthStore::instance().avatar(), QStringLiteral("/uploads/a.png"));
        m_server.clearLogs();
    }
    void cleanup()
    {
        signOut();
        delete m_nav;
        m_nav = nullptr;
    }
    void cleanupTestCase()
    {
        OpenFileDialog::setInstance(nullptr);
        finish();
    }

    void phoneText_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("masked");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << "" << "未绑定" << "未绑定";
        QTest::newRow("6 characters") << "123456" << "123456" << "123456";
        QTest::newRow("7 characters") << "1234567" << "123******67" << "1234567";
        QTest::newRow("11 digits") << "13900000007" << "139******07" << "13900000007";
    }
    void phoneText()
    {
        QFETCH(QString, phone);
        QFETCH(QString, masked);
        QFETCH(QString, shown);
        QCOMPARE(profiletext::phoneText(phone, false), masked);
        QCOMPARE(profiletext::phoneText(phone, true), shown);
    }

    // The card follows AuthStore; an empty nickname shows "未设置昵称".
    void profileCard()
    {
        auto *page = new ProfilePage();
        freshNavigator(page);
        QCOMPARE(page->shownName(), QStringLiteral("爱丽丝"));
        QCOMPARE(page->shownId(), QStringLiteral("ID：alice"));
        AuthStore::Session s;
        s.uid = 7;
        s.token = AuthStore::instance().token();
        s.username = QStringLiteral("alice");
        s.nickname = QString();
        QCoro::waitFor(AuthStore::instance().save(s));
        QCOMPARE(page->shownName(), QStringLiteral("未设置昵称"));
        QCOMPARE(page->avatar()->name(), QStringLiteral("未设置昵称"));
        for (const char *title : {"个人资料", "我的动态", "消息通知", "隐私设置", "通用设置", "关于我们"})
            QVERIFY2(page->entry(QString::fromUtf8(title)), title);
    }

    // Opened from the header and from 个人资料, twice each: it loads "/user/info" into
    // AuthStore, masks the phone until tapped, and copies the ID.
    void detailPage()
    {
        auto *profile = new ProfilePage();
        freshNavigator(profile);
        (*m_server.userById(7))["nickname"] = "新爱丽丝";
        for (int round = 0; round < 4; ++round) {
            m_server.clearLogs();
            tap(round % 2 ? static_cast<QWidget *>(profile->entry(QStringLiteral("个人资料"))) : profile->header());
            auto *detail = qobject_cast<ProfileDetailPage *>(m_nav->currentPage());
            QVERIFY(detail);
            QTRY_COMPARE(requestCount(m_server, QStringLiteral("/api/user/info")), 1);
            QTRY_COMPARE(AuthStore::instance().nickname(), QStringLiteral("新爱丽丝"));
            QCOMPARE(detail->nicknameText(), QStringLiteral("新爱丽丝"));
            QCOMPARE(profile->shownName(), QStringLiteral("新爱丽丝"));
            QCOMPARE(AuthStore::instance().avatar(), QStringLiteral("/uploads/a.png"));
            // Masked every time the page opens; a tap shows it whole, another masks it again.
            QCOMPARE(detail->phoneText(), QStringLiteral("139******07"));
            tap(detail->phoneRow());
            QCOMPARE(detail->phoneText(), QStringLiteral("13900000007"));
            if (round == 0) {
                tap(detail->phoneRow());
                QCOMPARE(detail->phoneText(), QStringLiteral("139******07"));
                QApplication::clipboard()->clear();
                tap(detail->idRow());
                QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("alice"));
                QCOMPARE(lastToast(m_nav), QStringLiteral("已复制"));
            }
            if (round % 2)
                QTest::keyClick(m_nav->currentPage(), Qt::Key_Escape);
            else
                m_nav->currentPage()->findChild<QToolButton *>(QStringLiteral("appBarLeading"))->click();
            QCOMPARE(m_nav->currentPage(), profile);
        }
    }

    // A reply without fields empties them; a failed request changes nothing.
    void userInfoReload()
    {
        m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/user/info"),
                            HttpReply::ok(Json{{"nickname", "只有昵称"}}));
        QCoro::waitFor(ProfileDetailPage::loadUserInfo());
        QCOMPARE(AuthStore::instance().nickname(), QStringLiteral("只有昵称"));
        QCOMPARE(AuthStore::instance().avatar(), QString());
        QCOMPARE(AuthStore::instance().phone(), QString());
        QCOMPARE(AuthStore::instance().username(), QStringLiteral("alice"));
        m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/user/info"),
                            HttpReply::fail(500, QStringLiteral("服务器错误"), 500));
        QCoro::waitFor(ProfileDetailPage::loadUserInfo());
        QCOMPARE(AuthStore::instance().nickname(), QStringLiteral("只有昵称"));
    }

    // "完成" follows the trimmed text against the trimmed initial name; a 21st character is refused.
    void nicknameGate()
    {
        auto *page = new EditNicknamePage(QStringLiteral("未设置昵称"));
        freshNavigator(new QWidget());
        m_nav->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_nav));
        m_nav->push(page);
        QLineEdit *edit = page->field()->edit();
        QTRY_COMPARE(QApplication::focusWidget(), edit); // the field has the keys, not only a focus mark
        QTest::qWait(50);
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(edit->text(), QStringLiteral("未设置昵称"));
        QVERIFY(!page->doneButton()->isEnabled());
        const QList<QPair<QString, bool>> cases{{QStringLiteral("   "), false},
                                                 {QStringLiteral("  未设置昵称 "), false},
                                                 {QString(), false},
                                                 {QStringLiteral("小明"), true},
                                                 {QStringLiteral(" 小明 "), true}};
        for (const auto &[text, enabled] : cases) {
            page->field()->setText(text);
            QCOMPARE(page->isModified(), enabled);
            QCOMPARE(page->doneButton()->isEnabled(), enabled);
        }
        // Twenty characters (an emoji counts once), then typing has no effect, wherever the cursor is.
        const QString twenty = QStringLiteral("😀") + QString(19, u'a');
        edit->clear();
        edit->insert(twenty);
        QCOMPARE(edit->text(), twenty);
        QTest::keyClicks(edit, QStringLiteral("b"));
        QCOMPARE(edit->text(), twenty);
        edit->setCursorPosition(2);
        QTest::keyClicks(edit, QStringLiteral("c"));
        QCOMPARE(edit->text(), twenty);
        // A paste into a shorter text is cut to twenty.
        edit->clear();
        edit->insert(QString(25, u'x'));
        QCOMPARE(edit->text(), QString(20, u'x'));
    }

    // From the detail page: a refusal keeps the page and the text with a 4 s snack bar; a
    // save sends the exact form, writes AuthStore, pops with the name and reloads.
    void nicknameSave()
    {
        auto *detail = new ProfileDetailPage();
        freshNavigator(detail);
        QTRY_COMPARE(requestCount(m_server, QStringLiteral("/api/user/info")), 1);
        tap(detail->nicknameRow());
        auto *edit = qobject_cast<EditNicknamePage *>(m_nav->currentPage());
        QVERIFY(edit);
        QCOMPARE(edit->field()->text(), QStringLiteral("爱丽丝"));
        const QString name = QStringLiteral("小明 C++ & 朋友");
        edit->field()->setText(name);

        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/api/user/update-nickname"),
                            HttpReply::fail(400, QStringLiteral("昵称不合法")));
        edit->doneButton()->click();
        QVERIFY(edit->isSaving());
        QCOMPARE(edit->doneButton()->text(), QStringLiteral("保存中..."));
        QVERIFY(!m_nav->userBack()); // refused while saving
        QTRY_VERIFY(!edit->isSaving());
        QCOMPARE(m_nav->currentPage(), edit);
        QCOMPARE(edit->field()->text(), name);
        QCOMPARE(lastToast(m_nav), QStringLiteral("修改失败，请稍后再试"));
        QVERIFY(edit->findChild<QToolButton *>(QStringLiteral("appBarLeading"))->isEnabled());
        QCOMPARE(AuthStore::instance().nickname(), QStringLiteral("爱丽丝"));

        m_server.clearLogs();
        edit->doneButton()->click();
        QTRY_COMPARE(m_nav->currentPage(), detail);
        QCOMPARE(bodiesOf(m_server, QStringLiteral("/api/user/update-nickname")),
                 QList<QByteArray>{"nickname=%E5%B0%8F%E6%98%8E%20C%2B%2B%20%26%20%E6%9C%8B%E5%8F%8B"});
        QCOMPARE(AuthStore::instance().nickname(), name);
        // Reloaded after the page closed: the server's name stays.
        QTRY_COMPARE(requestCount(m_server, QStringLiteral("/api/user/info")), 1);
        QTRY_COMPARE(detail->nicknameText(), name);
    }

    // Each failing step names itself and ends the upload; nothing changes.
    void avatarFailures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("failingPath");
        QTest::addColumn<QString>("message");
        QTest::newRow("unreadable") << "missing.png" << "" << "无法读取图片";
        QTest::newRow("upload") << "photo.png" << "/api/upload/direct" << "头像上传失败";
        QTest::newRow("update") << "photo.png" << "/api/user/update-avatar" << "头像更新失败";
    }
    void avatarFailures()
    {
        QFETCH(QString, file);
        QFETCH(QString, failingPath);
        QFETCH(QString, message);
        auto *page = new ChangeAvatarPage(AuthStore::instance().avatar(), {});
        freshNavigator(new QWidget());
        m_nav->push(page);
        if (failingPath.endsWith(QLatin1String("direct")))
            m_server.queueReply(QStringLiteral("POST"), failingPath, HttpReply::ok(Json{{"success", false}, {"url", ""}}));
        else if (!failingPath.isEmpty())
            m_server.queueReply(QStringLiteral("POST"), failingPath, HttpReply::fail(500, QStringLiteral("失败")));
        m_dialog.path = m_picture.filePath(file);
        const QString before = AuthStore::instance().avatar();
        // Seen while the upload is on the server: the page is busy and refuses back.
        bool busySeen = false;
        QMetaObject::Connection c = connect(&m_server, &TestServer::requestLogged, this,
                                            [&](const QString &, const QString &path) {
                                                if (path == QLatin1String("/api/upload/direct"))
                                                    busySeen = page->isUploading() && !page->changeButton()->isEnabled()
                                                               && page->changeButton()->text() == QStringLiteral("上传中...")
                                                               && !m_nav->userBack();
                                            });
        page->changeButton()->click();
        QTRY_COMPARE(lastToast(m_nav), message);
        disconnect(c);
        QCOMPARE(busySeen, !failingPath.isEmpty());
        QVERIFY(!page->isUploading());
        QCOMPARE(page->changeButton()->text(), QStringLiteral("更换头像"));
        QCOMPARE(m_nav->currentPage(), page);
        QCOMPARE(AuthStore::instance().avatar(), before);
        QCOMPARE(requestCount(m_server, QStringLiteral("/api/upload/direct")), file == QLatin1String("missing.png") ? 0 : 1);
        // The square copy never stays beside the picture.
        QVERIFY(!QFile::exists(m_picture.filePath(QStringLiteral("photo_avatar.jpg"))));
        // Leaving the picker (back) without a choice keeps the page idle without a message.
        m_server.clearLogs();
        m_dialog.path.clear();
        const int shown = toasts(m_nav).size();
        const int asked = m_dialog.asked;
        page->changeButton()->click();
        QTRY_COMPARE(m_dialog.asked, asked + 1);
        QTRY_VERIFY(qobject_cast<AvatarPickerPage *>(m_nav->currentPage())); // a cancel leaves the picker open
        m_nav->userBack();
        QTRY_COMPARE(m_nav->currentPage(), page);
        QVERIFY(!page->isUploading());
        QVERIFY(toasts(m_nav).size() <= shown);
    }

    // From the detail page: the new picture is uploaded as an avatar, set, saved, the
    // detail page reloads, the avatar page closes and the profile tab shows it.
    void avatarSuccess()
    {
        auto *profile = new ProfilePage();
        freshNavigator(profile);
        tap(profile->header());
        auto *detail = qobject_cast<ProfileDetailPage *>(m_nav->currentPage());
        QTRY_COMPARE(AuthStore::instance().avatar(), QStringLiteral("/uploads/a.png")); // the server's
        tap(detail->avatarRow());
        auto *page = qobject_cast<ChangeAvatarPage *>(m_nav->currentPage());
        QVERIFY(page);
        QCOMPARE(page->currentAvatar(), QStringLiteral("/uploads/a.png"));
        m_server.clearLogs();
        // From a read-only folder holding a file of the square's name: the square is cut
        // elsewhere, that file stays as it was, and nothing is left anywhere.
        const QString folder = m_picture.path();
        const QString namesake = m_picture.filePath(QStringLiteral("photo_avatar.jpg"));
        {
            QFile f(namesake);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the user's own file");
        }
        const auto dropNamesake = qScopeGuard([namesake] { QFile::remove(namesake); });
        const QFileDevice::Permissions was = QFile::permissions(folder);
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const auto restore = qScopeGuard([&] { QFile::setPermissions(folder, was); });
        const QStringList before = QDir(folder).entryList(QDir::Files);
        m_dialog.path = m_picture.filePath(QStringLiteral("photo.png"));
        page->changeButton()->click();
        QTRY_COMPARE(m_nav->currentPage(), detail);
        QCOMPARE(QDir(folder).entryList(QDir::Files), before);
        {
            QFile f(namesake);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("the user's own file"));
        }
        QVERIFY(QDir(privatedir::temporary()).entryList(QDir::Files).filter(QStringLiteral("_avatar")).isEmpty());
        const QString avatar = AuthStore::instance().avatar();
        QVERIFY2(avatar.startsWith(m_server.baseUrl() + QStringLiteral("/uploads/")), qPrintable(avatar));
        QVERIFY(avatar.endsWith(QLatin1String("photo_avatar.jpg")));
        QCOMPARE(json::str(*m_server.userById(7), "avatar"), avatar);
        // Reloaded after the server took the new avatar, before the page closed.
        bool updated = false, reloaded = false;
        for (const auto &r : m_server.requests()) {
            updated = updated || r.path == QLatin1String("/api/user/update-avatar");
            reloaded = reloaded || (updated && r.path == QLatin1String("/api/user/info"));
        }
        QVERIFY(reloaded);
        QCOMPARE(profile->avatar()->avatarUrl(), avatar);
        QCOMPARE(detail->avatar()->avatarUrl(), avatar);
        // The upload carried the type and the centre square.
        bool typed = false;
        for (const auto &r : m_server.requests())
            if (r.path == QLatin1String("/api/upload/direct"))
                typed = r.body.contains("name=\"type\"\r\n\r\navatar");
        QVERIFY(typed);
    }

    // The page closed by the program (not the user's back) while the picture uploads.
    void avatarLeftDuringUpload()
    {
        freshNavigator(new QWidget());
        const QString before = AuthStore::instance().avatar();
        auto *page = new ChangeAvatarPage(before, {});
        m_nav->push(page);
        QMetaObject::Connection c = connect(&m_server, &TestServer::requestLogged, this,
                                            [this](const QString &, const QString &path) {
                                                if (path == QLatin1String("/api/upload/direct"))
                                                    m_nav->popToFirst();
                                            });
        m_dialog.path = m_picture.filePath(QStringLiteral("photo.png"));
        page->changeButton()->click();
        QTRY_COMPARE(requestCount(m_server, QStringLiteral("/api/upload/direct")), 1);
        disconnect(c);
        QCOMPARE(m_nav->depth(), 1);
        // A save once begun is carried through after its page went: the avatar the user picked is set.
        QTRY_COMPARE(requestCount(m_server, QStringLiteral("/api/user/update-avatar")), 1);
        QTRY_VERIFY(AuthStore::instance().avatar() != before);
    }

    // 退出登录 signs out at once and leaves the sign-in page alone.
    void signOutFromProfile()
    {
        auto *profile = new ProfilePage();
        freshNavigator(new QWidget());
        m_nav->push(profile);
        profile->logoutButton()->click();
        QTRY_VERIFY(qobject_cast<LoginPage *>(m_nav->currentPage()));
        QCOMPARE(m_nav->depth(), 1);
        QCOMPARE(AuthStore::instance().uid(), 0);
        QVERIFY(!m_nav->userBack());
    }

    // The server gives the user a megabyte nickname and user name, in the sign-in reply and
    // in "/user/info": the session keeps them cut (the preferences stay small); 我的 (at each
    // switch to the tab), 个人资料 and 我的二维码 open and come back without a turn past 50 ms
    // of CPU, and fit the phone: the name and the ID cut short, the chevrons and the red
    // button's label in sight, the code on screen.
    void megabyteOwnFields()
    {
        // Once with the short names first: what a first opening loads (fonts, icons) is not
        // what is measured.
        walkOwnPages(freshShell(), infoReply(QStringLiteral("13900000070")), QStringLiteral("13900000070"));
        if (QTest::currentTestFailed())
            return;
        signOut();
        Json &alice = *m_server.userById(7);
        alice["nickname"] = QStringLiteral("爱").repeated(512 * 1024).toStdString();
        alice["username"] = "alice" + std::string(1024 * 1024, 'x');
        const auto restore = qScopeGuard([this] { (*m_server.userById(7))["username"] = "alice"; });
        QVERIFY(QCoro::waitFor(AuthService::instance().login(QStringLiteral("13900000007"), QStringLiteral("pw7"))));
        QVERIFY(AuthStore::instance().nickname().size() <= showntext::kLine.weight + 1);
        QVERIFY(AuthStore::instance().username().size() <= showntext::kLine.weight + 1);
        QVERIFY(AuthStore::instance().username().startsWith(QLatin1String("alicexxx")));
        QVERIFY(QFileInfo(QSettings().fileName()).size() < 16 * 1024);

        // The test server answers on this thread: its replies are made before the probe, and
        // the tabs are built (all four at once, a start's work) before it too.
        const QStringList phones{QStringLiteral("13900000071"), QStringLiteral("13900000072")};
        const QList<HttpReply> replies{infoReply(phones[0]), infoReply(phones[1])};
        RootTabPage *shell = freshShell();
        testsupport::TurnProbe probe;
        for (int round = 0; round < 2 && !QTest::currentTestFailed(); ++round)
            walkOwnPages(shell, replies[round], phones[round]);
        JIXUN_VERIFY_TURNS(probe, 50);
    }

    // On pages without a title bar a toast stands 80 px down as on every page: 移出黑名单 on a
    // stranger's profile ends on 我的, whose avatar the toast leaves in sight; on the stranger's
    // profile a toast leaves its card in sight.
    void toastsClearOfThePageHeader()
    {
        m_server.state()["blocks"] = Json::array({Json::array({7, 99})});
        const auto unblocked = qScopeGuard([this] { m_server.state().erase("blocks"); });
        auto *shell = new RootTabPage();
        freshNavigator(shell);
        QTest::mouseClick(shell->tabBar(), Qt::LeftButton, {}, shell->tabBar()->itemRect(3).center());
        auto *profile = qobject_cast<ProfilePage *>(shell->tabPage(3));
        QVERIFY(profile);
        const auto inNav = [this](const QWidget *w) { return QRect(w->mapTo(m_nav, QPoint()), w->size()); };
        const auto toast = [this]() -> QWidget * {
            const QList<QWidget *> all = m_nav->findChildren<QWidget *>(QStringLiteral("TopToast"));
            return all.isEmpty() ? nullptr : all.last();
        };

        auto *stranger = new FriendDetailPage(99);
        m_nav->push(stranger);
        QTRY_VERIFY(stranger->isLoaded());
        const QRect card = inNav(stranger->titleLabel()->parentWidget());
        tap(stranger->complaintRow());
        auto *complaint = qobject_cast<InputDialog *>(m_nav->topModal());
        QVERIFY(complaint);
        complaint->confirmButton()->click(); // nothing written
        QTRY_VERIFY(toast());
        QCOMPARE(toast()->accessibleName(), QStringLiteral("投诉内容不能为空"));
        QVERIFY(!toast()->geometry().intersects(card));
        // Gone after its time: the next toast stands alone, not stacked under this one.
        QTRY_VERIFY_WITH_TIMEOUT(!toast(), 5000);

        QTRY_VERIFY(stranger->isBlocked());
        stranger->unblockButton()->click();
        auto *ask = qobject_cast<ConfirmDialog *>(m_nav->topModal());
        QVERIFY(ask);
        ask->confirmButton()->click();
        QTRY_COMPARE(m_nav->currentPage(), shell);
        QTRY_VERIFY(toast() && toast()->accessibleName() != QStringLiteral("投诉内容不能为空"));
        QVERIFY(!toast()->geometry().intersects(inNav(profile->avatar())));
        QCOMPARE(toast()->y(), Theme::kToastTop);
    }

private:
    // The server's "/user/info" reply for user 7, with `phone`.
    HttpReply infoReply(const QString &phone)
    {
        Json user = m_server.publicUser(7);
        user["phone"] = json::toStd(phone);
        return HttpReply::ok(user);
    }

    // The tabs on a new navigator, at rest.
    RootTabPage *freshShell()
    {
        auto *shell = new RootTabPage();
        freshNavigator(shell);
        QCoreApplication::processEvents();
        return shell;
    }

    // From 消息 to 我的 on the tab bar, 个人资料 from its card (which reloads the user: `reply`,
    // which carries `phone`), 我的二维码 from its row, back with Esc and Alt+Left, to 消息 and
    // back to 我的: each page checked against the phone's width.
    void walkOwnPages(RootTabPage *shell, const HttpReply &reply, const QString &phone)
    {
        m_server.queueReply(QStringLiteral("GET"), QStringLiteral("/api/user/info"), reply);
        RootTabBar *bar = shell->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->itemRect(0).center());
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->itemRect(3).center());
        auto *profile = qobject_cast<ProfilePage *>(shell->tabPage(3));
        QVERIFY(profile && profile->isVisible());
        fitsThePhone(profile);
        QVERIFY(profile->logoutButton()->width()
                >= profile->logoutButton()->fontMetrics().horizontalAdvance(profile->logoutButton()->text()));
        tap(profile->header());
        auto *detail = qobject_cast<ProfileDetailPage *>(m_nav->currentPage());
        QVERIFY(detail);
        QTRY_COMPARE(AuthStore::instance().phone(), phone);
        fitsThePhone(detail);
        tap(detail->qrRow());
        auto *qr = qobject_cast<MyQRCodePage *>(m_nav->currentPage());
        QVERIFY(qr);
        fitsThePhone(qr);
        QTest::keyClick(m_nav->currentPage(), Qt::Key_Escape);
        QCOMPARE(m_nav->currentPage(), detail);
        QTest::keyClick(m_nav->currentPage(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(m_nav->currentPage(), shell);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->itemRect(0).center());
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->itemRect(3).center());
        fitsThePhone(profile);
    }

    // Every widget `page` shows lies within the phone's width, none squeezed to nothing.
    void fitsThePhone(QWidget *page)
    {
        QCoreApplication::processEvents();
        QVERIFY(page->minimumSizeHint().width() <= m_nav->width());
        for (QWidget *w : page->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(page) || w->size().isEmpty())
                continue;
            const QRect r(w->mapTo(m_nav, QPoint()), w->size());
            QVERIFY2(r.left() >= 0 && r.right() < m_nav->width(),
                     qPrintable(w->metaObject()->className() + QStringLiteral(" ") + w->objectName()));
        }
    }

    QTemporaryDir m_picture;
    FakeOpenDialog m_dialog;
    CachedAvatarSource m_avatars;
};

JIXUN_TEST_MAIN(MobileProfileTest)
#include "mobile_profile_test.moc"
