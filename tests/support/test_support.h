#pragma once
// Helpers shared by the test programs.
#include "utils/program_end.h"

#include <QApplication>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace testsupport {

// Gives the test program a private home, configuration, data, cache and temporary
// folder, so that settings, databases and sockets never touch the real ones. The folder is
// removed when the program ends (kept if JIXUN_KEEP_TEST_HOME is set).
void isolateEnvironment(const char *programName);
QString homeDir();

// Collects every Qt log line while alive.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString &needle) const;
    void clear();

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &);
};

// Path of a built program (JIXUN_BIN_DIR is set by CTest).
QString builtProgram(const QString &relative);

// A fixture file of tests/server/fixtures.
QString fixturePath(const QString &name);

// Bytes that differ from one part of an upload to the next, so that an object assembled
// from its parts in the wrong order does not compare equal.
QByteArray patternBytes(qint64 size);
// A PNG that takes a while to decode (4000 × 4000 pixels), small as bytes.
QByteArray slowPicture();
// Writes patternBytes(size) as `name` in `dir`; the file's path.
QString writePatternFile(const QTemporaryDir &dir, const QString &name, qint64 size);

// A user's database that cannot be used while this lives: an unreadable file where it
// should be (the client keeps it aside and makes a fresh one), or no usable databases folder
// at all (another program has put a link to a folder of its own there, which the client
// refuses). The user's files are removed first and last; the real folder comes back.
class BadDatabase
{
public:
    enum class Kind { UnreadableFile, NoFolder };
    BadDatabase(qint64 uid, Kind kind);
    ~BadDatabase();
    BadDatabase(const BadDatabase &) = delete;
    BadDatabase &operator=(const BadDatabase &) = delete;
    bool isReady() const { return m_ready; }
    // The names of the files the client has kept aside ("<name>.unreadable-<time>.db").
    QStringList keptAside() const;

private:
    void removeFiles() const;
    qint64 m_uid;
    QString m_folder;
    QString m_aside; // the real folder while a link stands in its place
    QTemporaryDir m_theirs;
    bool m_ready = false;
};

// The code a test hands programend::finish() when it goes through the program's end inside a
// test function: should a thread outlive the quit's bound, the program's emergency exit
// (workerpools::stopOrEnd) ends the test program right there, before its checks, and this
// code fails it, never a pass.
inline constexpr int kEmergencyExit = 70;

// The test class as Qt Test runs it: an exception out of a test function (a failing database
// step, say) fails that function, and the run goes on with the next. Qt Test would record the
// failure and then end the whole program with the exception. Its slots are called through a
// copy of the class's meta-object whose call catches.
template <typename TestClass>
class Guarded final : public TestClass
{
public:
    using TestClass::TestClass;
    const QMetaObject *metaObject() const override { return &guardedMeta(); }
    static inline const char *sourceFile = "";

private:
    using Call = void (*)(QObject *, QMetaObject::Call, int, void **);
    static inline Call s_call = nullptr;
    static const QMetaObject &guardedMeta()
    {
        static const QMetaObject meta = [] {
            QMetaObject copy = TestClass::staticMetaObject;
            s_call = copy.d.static_metacall;
            copy.d.static_metacall = &call;
            return copy;
        }();
        return meta;
    }
    static void call(QObject *object, QMetaObject::Call c, int id, void **args)
    {
        if (c != QMetaObject::InvokeMetaMethod)
            return s_call(object, c, id, args);
        try {
            s_call(object, c, id, args);
        } catch (const std::exception &e) {
            QTest::qFail(qPrintable(QStringLiteral("threw: ") + QString::fromUtf8(e.what())), sourceFile, 0);
        } catch (...) {
            QTest::qFail("threw an exception", sourceFile, 0);
        }
    }
};

// The body of a test program's main(): private environment first, then the application,
// then the test class (made with `args`). Programs with a child mode of their own call it
// once they know they are not the child.
template <typename TestClass, typename App = QApplication, typename... Args>
int runTestMain(int argc, char **argv, const char *name, const char *sourceFile, Args &&...args)
{
    isolateEnvironment(name);
    App app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zendal-test"));
    QCoreApplication::setApplicationName(QLatin1String(name));
    Guarded<TestClass> tc(std::forward<Args>(args)...);
    Guarded<TestClass>::sourceFile = sourceFile;
#ifdef QT_TESTCASE_BUILDDIR
    QTest::setMainSourcePath(sourceFile, QT_TESTCASE_BUILDDIR);
#else
    QTest::setMainSourcePath(sourceFile);
#endif
    const int code = QTest::qExec(&tc, argc, argv);
    // As the program does: what still waits is answered, its threads stop before the
    // application object goes. Every check has run: the emergency exit, should a thread of
    // a loaded machine outlive the bound, ends the program with its result.
    programend::finish(code);
    return code;
}

} // namespace testsupport

// main() for a Qt Test class.
#define JIXUN_TEST_MAIN(TestClass)                                                                                     \
    int main(int argc, char **argv) { return testsupport::runTestMain<TestClass>(argc, argv, #TestClass, __FILE__); }

// Qt's own main() would share the user's real home, and with it one database file, between
// test runs of several checkouts at once; every test program gets the private one.
#undef QTEST_MAIN
#define QTEST_MAIN(TestClass) JIXUN_TEST_MAIN(TestClass)
#undef QTEST_GUILESS_MAIN
#define QTEST_GUILESS_MAIN(TestClass)                                                                                  \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        return testsupport::runTestMain<TestClass, QCoreApplication>(argc, argv, #TestClass, __FILE__);                \
    }
