// Where the media module may be loaded from: a group of the user's own counts as the user,
// any other writer refuses it, and a refused module is told to the user once, with what no
// longer works.
#include "test_support.h"

#include "core/app/ui_bridge.h"
#include "core/media/call_sound_service.h"
#include "core/notify/message_sound.h"
#include "platform/media_module.h"
#include "platform/module_trust.h"
#include "platform/rtc_engine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using moduletrust::GroupFacts;
Q_DECLARE_METATYPE(moduletrust::GroupFacts)

namespace {

constexpr gid_t kPrivateGid = 4242; // stands for the user's own group
constexpr gid_t kSharedGid = 4243;
constexpr uid_t kOtherUid = 4244;

struct ToastUi : UiBridge {
    QStringList toasts;
    void showToast(const QString &text) override { toasts << text; }
};

} // namespace

class ModuleTrustTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Before anything opens it: the module lies in a folder others may write to.
        QVERIFY(m_planted.isValid());
        QVERIFY(QDir().mkpath(m_planted.filePath(QStringLiteral("shared"))));
        QCOMPARE(::chmod(QFile::encodeName(m_planted.filePath(QStringLiteral("shared"))).constData(), 0777), 0);
        const QString module = m_planted.filePath(QStringLiteral("shared/libjixun_media.so"));
        QVERIFY(QFile::copy(QStringLiteral(JIXUN_MEDIA_MODULE_BUILD_FILE), module));
        mediamodule::setModuleFile(module);
    }

    void privateGroupIsTheUsersAlone_data();
    void privateGroupIsTheUsersAlone();
    void writersOfTheFolders_data();
    void writersOfTheFolders();
    void refusedModuleIsToldOnce();

private:
    QTemporaryDir m_planted;
};

void ModuleTrustTest::privateGroupIsTheUsersAlone_data()
{
    QTest::addColumn<GroupFacts>("group");
    QTest::addColumn<bool>("isPrivate");
    const QByteArray me("alice");
    QTest::newRow("the user's own") << GroupFacts{me, {}, {me}} << true;
    QTest::newRow("the user's own, the user listed") << GroupFacts{me, {me}, {me}} << true;
    QTest::newRow("another member listed") << GroupFacts{me, {me, "bob"}, {me}} << false;
    QTest::newRow("another account's primary group too") << GroupFacts{me, {}, {me, "bob"}} << false;
    QTest::newRow("not the user's primary group") << GroupFacts{me, {me}, {}} << false;
    QTest::newRow("a site-wide group") << GroupFacts{"users", {}, {me}} << false;
    QTest::newRow("another user's own") << GroupFacts{"bob", {}, {"bob"}} << false;
}

void ModuleTrustTest::privateGroupIsTheUsersAlone()
{
    QFETCH(GroupFacts, group);
    QFETCH(bool, isPrivate);
    QCOMPARE(moduletrust::isPrivateTo(group, "alice"), isPrivate);
}

void ModuleTrustTest::writersOfTheFolders_data()
{
    // What is made of lib/jixun and its file: "<folder mode> <file mode> [<group>|other|link]".
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("refusal"); // empty: it may be loaded
    QTest::newRow("0755") << "0755 0644" << "";
    QTest::newRow("0775, the user's private group") << "0775 0664 private" << "";
    QTest::newRow("0775, a shared group") << "0775 0644 shared" << "可被其他用户写入";
    QTest::newRow("the file 0664, a shared group") << "0755 0664 shared" << "可被其他用户写入";
    QTest::newRow("0755, a shared group") << "0755 0644 shared" << "";
    QTest::newRow("0777") << "0777 0644 private" << "可被其他用户写入";
    QTest::newRow("another user's file") << "0755 0644 other" << "不属于当前用户";
    QTest::newRow("a link to another user's file") << "0755 0644 link" << "不属于当前用户";
    QTest::newRow("a link to a shared group's file") << "0755 0644 link-shared" << "可被其他用户写入";
}

// Real files and folders; only which groups are private is told by the test.
void ModuleTrustTest::writersOfTheFolders()
{
    QFETCH(QString, setup);
    QFETCH(QString, refusal);
    if (::geteuid() != 0)
        QSKIP("only root can give files to other users and groups");
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("lib/jixun"));
    QVERIFY(QDir().mkpath(folder));
    QString module = folder + QStringLiteral("/libjixun_media.so");
    QFile f(module);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const QStringList parts = setup.split(u' ');
    const QString how = parts.value(2);
    const gid_t gid = how.contains(QLatin1String("shared")) ? kSharedGid : kPrivateGid;
    const auto give = [](const QString &path, uid_t uid, gid_t g) {
        return ::chown(QFile::encodeName(path).constData(), uid, g) == 0;
    };
    QVERIFY(give(folder, uid_t(-1), gid));
    QVERIFY(give(module, uid_t(-1), gid));
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(parts.at(0).toUInt(nullptr, 8))), 0);
    QCOMPARE(::chmod(QFile::encodeName(module).constData(), mode_t(parts.at(1).toUInt(nullptr, 8))), 0);
    if (how == QLatin1String("other"))
        QVERIFY(give(module, kOtherUid, gid_t(-1)));
    if (how.startsWith(QLatin1String("link"))) {
        // The link lies in a safe folder of the user's; what it leads to is not.
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.so"));
        QVERIFY(QFile::rename(module, elsewhere));
        if (how == QLatin1String("link"))
            QVERIFY(give(elsewhere, kOtherUid, gid_t(-1)));
        else
            QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0664), 0);
        QVERIFY(QFile::link(elsewhere, module));
    }
    const QString said = moduletrust::untrusted(module, ::getuid(), [](gid_t g) { return g == kPrivateGid; });
    if (refusal.isEmpty())
        QVERIFY2(said.isEmpty(), qPrintable(said));
    else
        QVERIFY2(said.contains(refusal), qPrintable(said));
}

// Sounds, the ring and a call all ask for the refused module: the window says once what no
// longer works and why, and each is skipped.
void ModuleTrustTest::refusedModuleIsToldOnce()
{
    ToastUi ui;
    UiBridge::set(&ui);
    testsupport::LogCapture log;
    auto sound = MessageSound::createDefault();
    sound->play();
    CallSoundService::instance().play();
    std::unique_ptr<RtcEngine> engine = RtcEngine::createDefault();
    QCOMPARE(QCoro::waitFor(engine->invoke(QStringLiteral("create"), Json::object())), QStringLiteral("语音引擎无法加载"));
    QTRY_COMPARE(ui.toasts.size(), 1);
    const QString notice = ui.toasts.first();
    QVERIFY2(notice.contains(QStringLiteral("可被其他用户写入")) && notice.contains(QStringLiteral("语音通话"))
                 && notice.contains(QStringLiteral("铃声")) && notice.contains(QStringLiteral("提示音")),
             qPrintable(notice));
    sound->play();
    CallSoundService::instance().stop();
    CallSoundService::instance().play();
    CallSoundService::instance().stop();
    QCoreApplication::processEvents();
    QCOMPARE(ui.toasts.size(), 1);
    QVERIFY(!mediamodule::isLoaded());
    QVERIFY(log.contains(QStringLiteral("媒体模块无法加载")));
    UiBridge::set(nullptr);
}

JIXUN_TEST_MAIN(ModuleTrustTest)
#include "module_trust_test.moc"
