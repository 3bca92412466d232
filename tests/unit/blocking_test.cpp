// The window's thread checks itself: a call that can block, declared where it is, is a
// finding on the window's thread (the kind, the size and the place) and passes on a worker;
// the tests' common start-up arms the check so that a finding ends the program loudly.
#include "utils/blocking.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <thread>
#include <vector>

Q_DECLARE_METATYPE(blocking::Kind)

namespace {

// Findings taken on the window's thread while it lives, instead of the armed abort.
class Recorder
{
public:
    Recorder()
    {
        m_previous = blocking::setHandler([this](const blocking::Finding &f) { findings.push_back(f); });
    }
    ~Recorder() { blocking::setHandler(m_previous); }
    std::vector<blocking::Finding> findings;

private:
    blocking::Handler m_previous;
};

// One declaration of each kind, as the places make them: unconditional ones and those past
// their bound (a size at the bound is not one).
struct Case
{
    blocking::Kind kind;
    qint64 size;
    bool bounded;
};

void declareCase(const Case &c)
{
    if (c.bounded)
        blocking::declareIfOver(c.kind, "the case", c.size);
    else
        blocking::declare(c.kind, "the case", c.size);
}

constexpr char kChildVariable[] = "JIXUN_BLOCKING_TEST_CHILD";

} // namespace

class BlockingTest : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data()
    {
        QTest::addColumn<blocking::Kind>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("bounded");
        QTest::addColumn<bool>("finding");
        using K = blocking::Kind;
        const qint64 over = blocking::kMaxBytes + 1;
        QTest::newRow("library open") << K::Library << qint64(-1) << false << true;
        QTest::newRow("D-Bus wait") << K::DBus << qint64(-1) << false << true;
        QTest::newRow("drop data") << K::OutsideData << qint64(-1) << false << true;
        QTest::newRow("statement past the bound") << K::Database << over << true << true;
        QTest::newRow("statement at the bound") << K::Database << blocking::kMaxBytes << true << false;
        QTest::newRow("database lock wait") << K::Database << qint64(-1) << false << true;
        QTest::newRow("JSON past the bound") << K::Json << over << true << true;
        QTest::newRow("JSON at the bound") << K::Json << blocking::kMaxBytes << true << false;
        QTest::newRow("list past the bound") << K::List << blocking::kMaxRows + 1 << true << true;
        QTest::newRow("list at the bound") << K::List << blocking::kMaxRows << true << false;
        QTest::newRow("file past the bound") << K::File << over << true << true;
        QTest::newRow("file at the bound") << K::File << blocking::kMaxBytes << true << false;
    }
    void kinds()
    {
        QFETCH(blocking::Kind, kind);
        QFETCH(qint64, size);
        QFETCH(bool, bounded);
        QFETCH(bool, finding);
        const Case c{kind, size, bounded};
        Recorder recorder;

        // A thread of its own: a pool's wait may run the work on the waiting thread itself.
        std::thread worker([c] { declareCase(c); });
        worker.join();
        QVERIFY(recorder.findings.empty());

        declareCase(c);
        QCOMPARE(recorder.findings.size(), size_t(finding ? 1 : 0));
        if (!finding)
            return;
        const blocking::Finding &f = recorder.findings.front();
        QCOMPARE(f.kind, kind);
        QCOMPARE(f.size, size);
        QCOMPARE(f.what, QByteArray("the case"));
        // The place is the declaring call's, and the stack goes down to the callers.
        QVERIFY2(f.where.contains("blocking_test.cpp:"), f.where.constData());
        QVERIFY2(f.stack.count('\n') > 3, f.stack.constData());
    }

    // An allowance made at the place lets its own finding through on this thread only
    // while it lives.
    void allowance()
    {
        Recorder recorder;
        {
            blocking::Allowance allow("known, moved in a later change");
            blocking::declare(blocking::Kind::Database, "allowed");
        }
        QVERIFY(recorder.findings.empty());
        blocking::declare(blocking::Kind::Database, "after");
        QCOMPARE(recorder.findings.size(), size_t(1));
    }

    // Every test program is armed before its main() runs, and an armed finding ends it,
    // saying what blocked.
    void armedEndsTheProgram()
    {
        QCOMPARE(blocking::mode(), blocking::Mode::Fail);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childDeclares")});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAllStandardError() + child.readAllStandardOutput();
        QVERIFY2(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0, output.constData());
        QVERIFY2(output.contains("blocking call on the window's thread: database, the child's statement, size 300000"),
                 output.constData());
    }
    void childDeclares()
    {
        if (!qEnvironmentVariableIsSet(kChildVariable))
            QSKIP("run by armedEndsTheProgram");
        blocking::declareIfOver(blocking::Kind::Database, "the child's statement", 300000);
    }
};

QTEST_GUILESS_MAIN(BlockingTest)
#include "blocking_test.moc"
