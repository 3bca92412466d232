// Emoji in running text: drawn by the colour emoji face and as tall as the CJK text around
// them, in the inputs, a bubble and the conversation rows of both interfaces.
#include "held_workers.h"
#include "test_support.h"

#include "core/models/conversation.h"
#include "core/models/message_model.h"
#include "features/chat/bubble/bubble_text.h"
#include "features/chat/chat_input_bar.h"
#include "features/chat/chat_list_rows.h"
#include "features_desktop/chat/chat_list_view.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "widgets/app_fonts.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QStandardPaths>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

const QString kText = QStringLiteral("你好中\U0001F600");

struct Heights {
    int emoji = 0; // the colour emoji's ink
    int cjk = 0;   // the ink of the character just before it
};

bool yellow(QRgb c) { return qRed(c) > 200 && qGreen(c) > 140 && qBlue(c) < 120; }

int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The rows of `band` (within `columns`) holding ink, that is pixels unlike the ground.
int inkHeight(const QImage &img, int x0, int x1, int y0, int y1, QRgb ground)
{
    int top = -1, bottom = -1;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (distance(img.pixel(x, y), ground) > 48) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

// `fromX`: where the text column starts (the rows' avatars are left of it). The emoji is
// found by its yellow face (a monochrome fallback has none).
Heights measure(const QImage &img, int fromX)
{
    QRect face;
    for (int y = 0; y < img.height(); ++y)
        for (int x = fromX; x < img.width(); ++x)
            if (yellow(img.pixel(x, y)))
                face |= QRect(x, y, 1, 1);
    if (face.isEmpty())
        return {};
    // The line's band and its ground: the commonest colour in it.
    const int y0 = std::max(0, face.top() - face.height() / 2);
    const int y1 = std::min(img.height() - 1, face.bottom() + face.height() / 2);
    const int x0 = std::max(0, face.left() - face.width() - 4);
    QHash<QRgb, int> count;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= face.right(); ++x)
            ++count[img.pixel(x, y)];
    QRgb ground = 0;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > count.value(ground))
            ground = it.key();
    return {inkHeight(img, face.left(), face.right(), y0, y1, ground),
            inkHeight(img, x0, face.left() - 2, y0, y1, ground)};
}

QImage shot(QWidget *w)
{
    w->show();
    (void)QTest::qWaitForWindowExposed(w);
    QTest::qWait(20);
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class EmojiTextTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void chainEndsInColourEmoji();
    void resizedFaceComesFromAWorker();
    void emojiAsTallAsText_data();
    void emojiAsTallAsText();
};

void EmojiTextTest::initTestCase() { appfonts::install(); }

void EmojiTextTest::chainEndsInColourEmoji()
{
    const QStringList chain = QFont().families();
    QVERIFY(chain.size() >= 2);
    QCOMPARE(chain.constLast(), QStringLiteral("Noto Color Emoji"));
    // Fonts made with a pixel size alone (what painted rows use) keep the chain.
    QFont f;
    f.setPixelSize(13);
    QCOMPARE(f.families(), chain);
}

namespace {
struct FontChanges : QObject {
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        count += e->type() == QEvent::FontChange;
        return false;
    }
};
} // namespace

void EmojiTextTest::resizedFaceComesFromAWorker()
{
    // A first start: no copy in the (test's own) cache. The window shows with the emoji face
    // itself; the copy is made off the UI thread and changes the application font once.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/fonts");
    QDir(dir).removeRecursively();
    QLabel label(kText);
    FontChanges changes;
    label.installEventFilter(&changes);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    const QString scaled = QStringLiteral("Jixun Emoji Text");
    const auto copies = [&dir] { return QDir(dir).entryList({QStringLiteral("emoji-*.ttf")}, QDir::Files).size(); };
    QVERIFY(!appfonts::scaledEmojiReady());
    {
        // With the workers held, nothing of the copy can be made here: neither the file nor
        // the font, however many turns the UI thread takes meanwhile.
        testsupport::HeldWorkers held;
        QVERIFY(held.holding());
        appfonts::installScaledEmoji();
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(copies(), 0);
        QVERIFY(!appfonts::scaledEmojiReady());
        QVERIFY(!QFont().families().contains(scaled));
    }
    QTRY_VERIFY(appfonts::scaledEmojiReady());
    QCOMPARE(copies(), 1);
    const QStringList chain = QFont().families();
    QCOMPARE(chain.size(), 3);
    QCOMPARE(chain.at(1), scaled);
    QCOMPARE(chain.constLast(), QStringLiteral("Noto Color Emoji"));
    // The label takes the new font as the change reaches it, once.
    QTRY_COMPARE(label.font().families(), chain);
    QCOMPARE(changes.count, 1);
    // Asked again (a second window): nothing more happens.
    appfonts::installScaledEmoji();
    QTest::qWait(50);
    QCOMPARE(changes.count, 1);
}

void EmojiTextTest::emojiAsTallAsText_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("desktop input") << "desktopInput";
    QTest::newRow("mobile input") << "mobileInput";
    QTest::newRow("mobile bubble") << "mobileBubble";
    QTest::newRow("desktop list row") << "desktopRow";
    QTest::newRow("mobile list row") << "mobileRow";
}

void EmojiTextTest::emojiAsTallAsText()
{
    QFETCH(QString, where);
    QImage img;
    if (where == "desktopInput") {
        ChatTextEdit edit;
        edit.resize(360, 140);
        edit.setPlainText(kText);
        img = shot(&edit);
    } else if (where == "mobileInput") {
        // The field is see-through: it sits on the bar's light box.
        QWidget box;
        box.setStyleSheet(QStringLiteral("background:#F5F5F5;"));
        box.resize(300, 60);
        auto *edit = new mobile::RoomTextEdit(&box);
        edit->resize(300, 60);
        edit->setPlainText(kText);
        img = shot(&box);
    } else if (where == "mobileBubble") {
        MessageModel m = MessageModel::empty();
        mobile::BubbleText bubble(m, kText, false, 260);
        img = QImage(bubble.size() + QSize(20, 20), QImage::Format_RGB32);
        img.fill(QColor(0xED, 0xED, 0xED));
        QPainter p(&img);
        bubble.paint(p, QPoint(10, 10));
    } else if (where == "desktopRow") {
        ChatListView list;
        list.resize(320, 200);
        ChatListView::Row row;
        row.conv.convId = 1;
        row.conv.type = 1;
        row.conv.targetId = 2;
        row.conv.name = QStringLiteral("小霁");
        row.conv.lastMsg = kText;
        row.conv.lastMsgType = QStringLiteral("text");
        list.setRows({row}, 0, 9);
        img = shot(&list);
    } else {
        mobile::ChatListRows list;
        list.resize(390, 200);
        mobile::ChatListRows::Row row;
        row.conv.convId = 1;
        row.conv.type = 1;
        row.conv.targetId = 2;
        row.title = QStringLiteral("小霁");
        row.preview = kText;
        list.setRows({row}, 9);
        img = shot(&list);
    }
    const Heights h = measure(img, where.endsWith(QLatin1String("Row")) ? 70 : 0);
    QVERIFY2(h.emoji > 0, "no colour emoji drawn");
    QVERIFY2(h.cjk > 0, "no text beside the emoji");
    QVERIFY2(std::abs(h.emoji - h.cjk) <= h.cjk / 10.0,
             qPrintable(QStringLiteral("emoji %1 px, text %2 px").arg(h.emoji).arg(h.cjk)));
}

JIXUN_TEST_MAIN(EmojiTextTest)
#include "emoji_text_test.moc"
