// Index letters, avatar letters and pinyin keys of display names; the per-thread caches of
// the texts shown while a library loads.
#include "test_support.h"

#include "core/models/conversation.h"
#include "utils/pinyin.h"
#include "utils/text_words.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>

class PinyinTest : public QObject
{
    Q_OBJECT
private slots:
    void letters_data();
    void letters();
    void keys_data();
    void keys();
    void hashSortsLast();
    void firstUseWhileALibraryLoads();
};

void PinyinTest::letters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("avatar");
    QTest::newRow("chinese") << "张三" << "Z" << "Z";
    QTest::newRow("single chinese") << "安" << "A" << "A";
    QTest::newRow("latin lower") << "abc" << "A" << "A";
    QTest::newRow("latin upper") << "Bob" << "B" << "B";
    QTest::newRow("digit then chinese") << "1号" << "#" << "1";
    QTest::newRow("digit") << "007" << "#" << "0";
    QTest::newRow("emoji") << "😀小明" << "#" << "#";
    QTest::newRow("flag emoji") << "🇨🇳" << "#" << "#";
    QTest::newRow("empty") << "" << "#" << "#";
    QTest::newRow("blank") << "   " << "#" << "#";
    QTest::newRow("leading space") << "  李四" << "L" << "L";
    QTest::newRow("full-width space") << "\u3000王五" << "W" << "W";
    QTest::newRow("combining mark") << "e\u0301mile" << "E" << "E\u0301";
    QTest::newRow("accented precomposed") << "Émile" << "#" << "#";
    QTest::newRow("punctuation") << "_admin" << "#" << "#";
    QTest::newRow("ideograph outside range") << "㐀" << "#" << "#";
    QTest::newRow("mixed") << "赵a" << "Z" << "Z";
}

void PinyinTest::letters()
{
    QFETCH(QString, name);
    QFETCH(QString, index);
    QFETCH(QString, avatar);
    QCOMPARE(pinyin::indexLetter(name), index);
    QCOMPARE(pinyin::avatarLetter(name), avatar);
}

void PinyinTest::keys_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("initials");
    QTest::newRow("chinese") << "张三" << "zhangsan" << "zs";
    QTest::newRow("tones dropped") << "绿茶" << "lucha" << "lc";
    QTest::newRow("mixed") << "Tom李" << "tomli" << "toml";
    QTest::newRow("digits kept") << "3号楼" << "3haolou" << "3hl";
    QTest::newRow("empty") << "" << "" << "";
}

void PinyinTest::keys()
{
    QFETCH(QString, name);
    QFETCH(QString, full);
    QFETCH(QString, initials);
    const auto k = pinyin::keys(name);
    QCOMPARE(k.full, full);
    QCOMPARE(k.initials, initials);
    QCOMPARE(k.letter, pinyin::indexLetter(name));
}

void PinyinTest::hashSortsLast()
{
    QStringList letters{QStringLiteral("#"), QStringLiteral("Z"), QStringLiteral("A")};
    std::sort(letters.begin(), letters.end(),
              [](const QString &a, const QString &b) { return pinyin::letterOrder(a) < pinyin::letterOrder(b); });
    QCOMPARE(letters, (QStringList{QStringLiteral("A"), QStringLiteral("Z"), QStringLiteral("#")}));
}

// A thread's first use of the per-thread caches (transliterator, word breaker, zone offsets)
// while another thread loads a library: the loading holds the dynamic loader's lock for its
// whole length (libmpv's, 100 ms and more), so nothing the window's thread does may need it.
void PinyinTest::firstUseWhileALibraryLoads()
{
    // The shared tables are made beforehand: only the thread's own copies are checked.
    QVERIFY(!pinyin::avatarLetter(QStringLiteral("张三")).isEmpty());
    QVERIFY(!Conversation::isoFromMillis(1700000000000).isEmpty());
    textwords::prepareInBackground();
    QTRY_VERIFY(textwords::wordsReady());

    // Started before the loading: starting a thread takes the loader's lock too.
    QSemaphore waiting, go;
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> user(QThread::create([&] {
        waiting.release();
        go.acquire();
        pinyin::avatarLetter(QStringLiteral("李四"));
        textwords::wordEdges(QStringLiteral("消息已发送"));
        Conversation::isoFromMillis(1700000000000);
        done = true;
    }));
    user->start();
    waiting.acquire();

    int loading[2], release[2];
    QCOMPARE(pipe(loading), 0);
    QCOMPARE(pipe(release), 0);
    qputenv("JIXUN_SLOW_LOAD_IN", QByteArray::number(release[0]));
    qputenv("JIXUN_SLOW_LOAD_OUT", QByteArray::number(loading[1]));
    std::thread loader([] { dlopen(JIXUN_SLOW_LOAD, RTLD_NOW | RTLD_LOCAL); });
    // Whatever the outcome: the loading ends and both threads are joined.
    const auto end = qScopeGuard([&] {
        const char c = 1;
        (void)!write(release[1], &c, 1);
        loader.join();
        go.release();
        user->wait();
        for (int fd : {loading[0], loading[1], release[0], release[1]})
            close(fd);
    });
    pollfd started{loading[0], POLLIN, 0};
    QCOMPARE(poll(&started, 1, 60000), 1); // the library's constructor runs

    go.release();
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
}

JIXUN_TEST_MAIN(PinyinTest)
#include "pinyin_test.moc"
