// Desktop and mobile dialogs and the desktop popup frame: results, keys, sizes, limits.
#include "test_support.h"

#include "app/qt_translations.h"
#include "platform/ui/open_file_dialog.h"
#include "platform/ui/save_file_dialog.h"

#include "widgets/app_fonts.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/desktop_popup.h"
#include "widgets/hover_button.h"
#include "widgets/line_breaks.h"
#include "widgets/top_toast.h"
#include "utils/text_words.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "widgets/pc/pc_paste_image_dialog.h"
#include "widgets/pc/show_input_dialog_pc.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QHeaderView>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

namespace {

template <typename T> T *top(AppNavigator *nav)
{
    const auto list = nav->overlays();
    return list.isEmpty() ? nullptr : qobject_cast<T *>(list.last());
}

QByteArray encoded(QSize size, const char *format)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return out;
}

} // namespace

class UiDialogsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pcConfirmKeys_data();
    void pcConfirmKeys();
    void pcConfirmLayout();
    void hoverColours_data();
    void hoverColours();
    void textInputLimits();
    void textInputKeys();
    void textInputEmpty();
    void popupSize_data();
    void popupSize();
    void popupClosing();
    void noTitleDialog();
    void mobileDialogs();
    void messageLinesEndWhereTheyRead_data();
    void messageLinesEndWhereTheyRead();
    void questionsBreakBetweenWords_data();
    void questionsBreakBetweenWords();
    void pasteImage();
    void fileDialogsSpeakChineseAndRememberTheFolder();
    void fileDialogsShowWholeDates();
    void fileDialogsWriteChineseUnderTheCLocale_data();
    void fileDialogsWriteChineseUnderTheCLocale();

private:
    AppNavigator *m_nav = nullptr;
};

void UiDialogsTest::initTestCase()
{
    DialogOverlay::setAnimationsEnabled(false);
    // The program's fonts, and its word dictionary as it loads it once its window shows.
    appfonts::install();
    textwords::prepareInBackground();
    QTRY_VERIFY(textwords::wordsReady());
    m_nav = new AppNavigator();
    m_nav->push(new QWidget());
    m_nav->resize(980, 720);
    m_nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_nav));
}

void UiDialogsTest::pcConfirmKeys_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("dismissible");
    QTest::addColumn<int>("expected"); // -1 = no result, 0 = false, 1 = true
    QTest::newRow("enter") << "enter" << true << 1;
    QTest::newRow("keypad enter") << "kpenter" << true << 1;
    QTest::newRow("esc") << "esc" << true << 0;
    QTest::newRow("outside") << "outside" << true << -1;
    QTest::newRow("outside not dismissible then esc") << "outside,esc" << false << 0;
    QTest::newRow("cancel button") << "cancel" << true << 0;
    QTest::newRow("confirm button") << "confirm" << true << 1;
}

void UiDialogsTest::pcConfirmKeys()
{
    QFETCH(QString, action);
    QFETCH(bool, dismissible);
    QFETCH(int, expected);
    auto task = showPcConfirmDialog(m_nav, QStringLiteral("删除好友"), QStringLiteral("将同时删除聊天记录"),
                                    {.confirmDestructive = true, .barrierDismissible = dismissible});
    auto *dlg = top<PcConfirmDialog>(m_nav);
    QVERIFY(dlg);
    // Enter works right away: the key handler holds the focus without a click.
    QTRY_VERIFY(dlg->hasFocus() || QApplication::focusWidget() == dlg);
    for (const QString &step : action.split(u',')) {
        if (step == u"enter")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else if (step == u"kpenter")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        else if (step == u"esc")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else if (step == u"outside") {
            QTest::mouseClick(dlg, Qt::LeftButton, {}, QPoint(5, 5));
            QVERIFY(!dlg->isFinished() || dismissible);
        } else if (step == u"cancel")
            QTest::mouseClick(dlg->cancelButton(), Qt::LeftButton);
        else if (step == u"confirm")
            QTest::mouseClick(dlg->confirmButton(), Qt::LeftButton);
    }
    const auto r = QCoro::waitFor(std::move(task));
    QCOMPARE(r.has_value(), expected >= 0);
    if (r)
        QCOMPARE(int(*r), expected);
}

void UiDialogsTest::pcConfirmLayout()
{
    // Requested 320 gives 360; 420 in a 980 window stays 420; blank content leaves only the title.
    for (auto [requested, expected] : {std::pair{320, 360}, std::pair{420, 420}}) {
        auto task = showPcConfirmDialog(m_nav, QStringLiteral("标题"), QStringLiteral("  "), {.width = requested});
        auto *dlg = top<PcConfirmDialog>(m_nav);
        QVERIFY(dlg);
        QCOMPARE(dlg->cardGeometry().width(), expected);
        QCOMPARE(dlg->card()->findChildren<QLabel *>().size(), 1);
        QCOMPARE(dlg->confirmButton()->text(), QStringLiteral("确定"));
        QCOMPARE(dlg->cancelButton()->text(), QStringLiteral("取消"));
        dlg->finish(false);
        QCoro::waitFor(std::move(task));
    }
    // The card centres in the window.
    auto task = showPcConfirmDialog(m_nav, QStringLiteral("标题"), QStringLiteral("内容"));
    auto *dlg = top<PcConfirmDialog>(m_nav);
    QCOMPARE(dlg->cardGeometry().center().x(), m_nav->rect().center().x());
    dlg->finish(false);
    QCoro::waitFor(std::move(task));
}

void UiDialogsTest::hoverColours_data()
{
    QTest::addColumn<QColor>("normal");
    QTest::addColumn<QColor>("hover");
    QTest::newRow("blue") << QColor(0x2F80ED) << QColor(0x146FE9);
    QTest::newRow("red") << QColor(0xE53935) << QColor(0xDF211D);
    QTest::newRow("grey") << QColor(0xF1F1F1) << QColor(0xE2E2E2);
    QTest::newRow("black stays") << QColor(Qt::black) << QColor(Qt::black);
}

void UiDialogsTest::hoverColours()
{
    QFETCH(QColor, normal);
    QFETCH(QColor, hover);
    const QColor got = HoverButton::darken(normal);
    // One step of rounding either way.
    QVERIFY2(qAbs(got.red() - hover.red()) <= 1 && qAbs(got.green() - hover.green()) <= 1 &&
                 qAbs(got.blue() - hover.blue()) <= 1,
             qPrintable(got.name()));
}

void UiDialogsTest::textInputLimits()
{
    PcTextInputDialog dlg({.title = QStringLiteral("好友验证"), .hintText = QStringLiteral("打个招呼"),
                           .confirmText = QStringLiteral("发送"), .maxLength = 60, .maxLines = 3});
    // Empty: grey confirm.
    QVERIFY(!dlg.isOk());
    QVERIFY(!dlg.confirmButton()->isEnabled());
    QCOMPARE(dlg.counter()->text(), QStringLiteral("0 / 60"));
    // Pasting 80 characters keeps the first 60.
    const QString eighty = QString(80, u'字');
    QApplication::clipboard()->setText(eighty);
    dlg.field()->paste();
    QCOMPARE(dlg.field()->toPlainText(), QString(60, u'字'));
    QCOMPARE(dlg.counter()->text(), QStringLiteral("60 / 60"));
    QVERIFY(dlg.isOk());
    // At the limit, a character typed at the start (or in the middle) is refused: the text
    // already there keeps its last character.
    const QString full = QString(59, u'字') + u'尾';
    dlg.field()->setPlainText(full);
    QTextCursor caret = dlg.field()->textCursor();
    caret.setPosition(0);
    dlg.field()->setTextCursor(caret);
    QTest::keyClicks(dlg.field(), QStringLiteral("x"));
    QCOMPARE(dlg.field()->toPlainText(), full);
    caret.setPosition(30);
    dlg.field()->setTextCursor(caret);
    QApplication::clipboard()->setText(QStringLiteral("粘贴"));
    dlg.field()->paste();
    QCOMPARE(dlg.field()->toPlainText(), full);
    // With room for one, a paste in the middle keeps its first character only.
    dlg.field()->setPlainText(QString(58, u'字') + u'尾');
    caret.setPosition(10);
    dlg.field()->setTextCursor(caret);
    dlg.field()->paste();
    QCOMPARE(dlg.field()->toPlainText(), QString(10, u'字') + u'粘' + QString(48, u'字') + u'尾');
    // Emoji and accented letters count once each.
    dlg.field()->setPlainText(QStringLiteral("👍🏽e\u0301ab"));
    QCOMPARE(dlg.counter()->text(), QStringLiteral("4 / 60"));
    // Only spaces: still grey.
    dlg.field()->setPlainText(QStringLiteral("    "));
    QVERIFY(!dlg.confirmButton()->isEnabled());

    // A single-line field turns pasted line breaks into spaces.
    PcTextInputDialog one({.title = QStringLiteral("设置备注"), .confirmText = QStringLiteral("确定"),
                           .maxLength = 15, .maxLines = 1, .allowEmptyConfirm = true});
    QApplication::clipboard()->setText(QStringLiteral("a\nb\r\nc"));
    one.field()->paste();
    QCOMPARE(one.field()->toPlainText(), QStringLiteral("a b c"));
}

void UiDialogsTest::textInputKeys()
{
    // Two spaces around a word: counted, then trimmed.
    auto task = showPcTextInputDialog(m_nav, {.title = QStringLiteral("好友验证"), .confirmText = QStringLiteral("发送"),
                                              .initialText = QStringLiteral("  hi  "), .maxLength = 60, .maxLines = 3});
    auto *dlg = top<PcTextInputDialog>(m_nav);
    QVERIFY(dlg);
    QCOMPARE(dlg->counter()->text(), QStringLiteral("6 / 60"));
    QTRY_COMPARE(QApplication::focusWidget(), dlg->field());
    // Shift+Enter breaks the line in a 3-line field, Enter confirms.
    QTest::keyClick(dlg->field(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(dlg->field()->toPlainText().count(u'\n'), 1);
    QTest::keyClicks(dlg->field(), QStringLiteral("yo"));
    QTest::keyClick(dlg->field(), Qt::Key_Return);
    auto r = QCoro::waitFor(std::move(task));
    QVERIFY(r);
    QCOMPARE(*r, QStringLiteral("hi  \nyo"));

    // In a one-line field Shift+Enter confirms too; Esc gives nothing.
    task = showPcTextInputDialog(m_nav, {.title = QStringLiteral("设置备注"), .confirmText = QStringLiteral("确定"),
                                         .initialText = QStringLiteral("老王"), .maxLength = 15, .maxLines = 1});
    dlg = top<PcTextInputDialog>(m_nav);
    QTest::keyClick(dlg->field(), Qt::Key_Return, Qt::ShiftModifier);
    r = QCoro::waitFor(std::move(task));
    QCOMPARE(r.value_or(QString()), QStringLiteral("老王"));

    task = showPcTextInputDialog(m_nav, {.title = QStringLiteral("设置备注"), .confirmText = QStringLiteral("确定"),
                                         .initialText = QStringLiteral("老王"), .maxLength = 15, .maxLines = 1});
    dlg = top<PcTextInputDialog>(m_nav);
    QTest::keyClick(dlg->field(), Qt::Key_Escape);
    QVERIFY(!QCoro::waitFor(std::move(task)));
}

void UiDialogsTest::textInputEmpty()
{
    // Not allowed empty: Enter does nothing until a letter is typed.
    auto task = showPcTextInputDialog(m_nav, {.title = QStringLiteral("t"), .confirmText = QStringLiteral("ok"),
                                              .maxLength = 10, .maxLines = 1});
    auto *dlg = top<PcTextInputDialog>(m_nav);
    QTest::keyClick(dlg->field(), Qt::Key_Return);
    QVERIFY(!dlg->isFinished());
    QTest::keyClicks(dlg->field(), QStringLiteral("x"));
    QVERIFY(dlg->confirmButton()->isEnabled());
    QTest::keyClick(dlg->field(), Qt::Key_Return);
    QCOMPARE(QCoro::waitFor(std::move(task)).value_or(QString()), QStringLiteral("x"));

    // Allowed empty: cleared field confirms with the empty text, not nothing.
    task = showPcTextInputDialog(m_nav, {.title = QStringLiteral("t"), .confirmText = QStringLiteral("ok"),
                                         .initialText = QStringLiteral("旧备注"), .maxLength = 15, .maxLines = 1,
                                         .allowEmptyConfirm = true});
    dlg = top<PcTextInputDialog>(m_nav);
    dlg->field()->clear();
    QVERIFY(dlg->confirmButton()->isEnabled());
    QTest::mouseClick(dlg->confirmButton(), Qt::LeftButton);
    const auto r = QCoro::waitFor(std::move(task));
    QVERIFY(r.has_value());
    QVERIFY(r->isEmpty());
}

void UiDialogsTest::popupSize_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QSize>("panel");
    QTest::newRow("980x720 raised to the minimum") << QSize(980, 720) << QSize(420, 480);
    QTest::newRow("1920x1080 capped") << QSize(1920, 1080) << QSize(520, 620);
    QTest::newRow("1100x900 in between") << QSize(1100, 900) << QSize(462, 558);
}

void UiDialogsTest::popupSize()
{
    QFETCH(QSize, window);
    QFETCH(QSize, panel);
    QCOMPARE(DesktopPopup::panelSize(window, {}), panel);
    m_nav->resize(window);
    auto task = DesktopPopup::show(m_nav, new QWidget, QStringLiteral("新的朋友"));
    auto *popup = top<DesktopPopup>(m_nav);
    QVERIFY(popup);
    QCOMPARE(popup->cardGeometry().size(), panel);
    // The body gets the panel less the bar and the divider.
    QTRY_COMPARE(popup->body()->height(), panel.height() - 55);
    popup->finish();
    QCoro::waitFor(std::move(task));
    m_nav->resize(980, 720);
}

void UiDialogsTest::popupClosing()
{
    struct Case
    {
        const char *name;
        DesktopPopupOptions opts;
        QString action;
        bool closes;
    };
    auto *trailing = new QLabel(QStringLiteral("保存"));
    const QList<Case> cases{
        {"back", {.showBack = true}, QStringLiteral("back"), true},
        {"close", {}, QStringLiteral("close"), true},
        {"esc", {}, QStringLiteral("esc"), true},
        {"esc with back only", {.showBack = true, .showClose = false}, QStringLiteral("esc"), true},
        {"esc without any way out", {.barrierDismissible = false, .showClose = false}, QStringLiteral("esc"), false},
        {"esc refused", {.escDismissible = false}, QStringLiteral("esc"), false},
        {"outside", {}, QStringLiteral("outside"), true},
        {"outside not dismissible", {.barrierDismissible = false}, QStringLiteral("outside"), false},
        {"body result", {.trailing = trailing}, QStringLiteral("body"), true},
    };
    for (const Case &c : cases) {
        auto *body = new QWidget;
        auto task = DesktopPopup::show(m_nav, body, QString(200, u'长') + QStringLiteral("标题"), c.opts);
        auto *popup = top<DesktopPopup>(m_nav);
        QVERIFY2(popup, c.name);
        if (c.action == u"back")
            QTest::mouseClick(popup->backButton(), Qt::LeftButton);
        else if (c.action == u"close")
            QTest::mouseClick(popup->closeButton(), Qt::LeftButton);
        else if (c.action == u"esc")
            QTest::keyClick(popup, Qt::Key_Escape);
        else if (c.action == u"outside")
            QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(3, 3));
        else if (c.action == u"body") {
            // A very long title never pushes the trailing view or the close button out.
            QVERIFY(popup->closeButton()->geometry().right() <= popup->cardGeometry().width());
            QVERIFY(trailing->isVisible());
            QVERIFY(ModalOverlay::closeWith(body, 42));
        }
        QCOMPARE(popup->isFinished(), c.closes);
        if (!c.closes)
            popup->finish();
        const QVariant r = QCoro::waitFor(std::move(task));
        QCOMPARE(r.isValid(), c.action == u"body");
        if (r.isValid())
            QCOMPARE(r.toInt(), 42);
    }
}

void UiDialogsTest::noTitleDialog()
{
    for (QSize window : {QSize(980, 720), QSize(1600, 1000)}) {
        m_nav->resize(window);
        // A click outside closes it, and so does the back, as on any layer.
        for (const bool byKey : {false, true}) {
            auto task = DesktopDialog::showNoTitle(m_nav, new QLabel(QStringLiteral("资料")));
            auto *dlg = top<DialogOverlay>(m_nav);
            QCOMPARE(dlg->cardGeometry().size(), QSize(300, 300));
            if (byKey)
                QTest::keyClick(dlg, Qt::Key_Escape);
            else
                QTest::mouseClick(dlg, Qt::LeftButton, {}, QPoint(3, 3));
            QVERIFY(dlg->isFinished());
            QCoro::waitFor(std::move(task));
        }
    }
    m_nav->resize(980, 720);
}

void UiDialogsTest::mobileDialogs()
{
    // Outside gives nothing (not false); "取消" false; confirm true.
    auto confirm = showConfirmDialog(m_nav, QStringLiteral("删除"), QStringLiteral("确定删除？"),
                                     QStringLiteral("删除"), true);
    auto *c = top<ConfirmDialog>(m_nav);
    QCOMPARE(c->cardGeometry().width(), 280);
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(!QCoro::waitFor(std::move(confirm)).has_value());
    confirm = showConfirmDialog(m_nav, QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("好"));
    QTest::mouseClick(top<ConfirmDialog>(m_nav)->cancelButton(), Qt::LeftButton);
    QCOMPARE(QCoro::waitFor(std::move(confirm)), std::optional<bool>(false));

    // A question that would end on a line of a few characters breaks after its first
    // sentence instead; one that fits a line stays.
    const QString question = QStringLiteral("确定删除这条朋友圈吗？删除后不可恢复。？");
    QFont font;
    font.setPixelSize(14);
    const int width = QFontMetrics(font).horizontalAdvance(question.left(17)) + 2; // "复。？" left over
    QCOMPARE(ConfirmDialog::withoutWidow(question, font, width),
             QStringLiteral("确定删除这条朋友圈吗？\n删除后不可恢复。？"));
    QCOMPARE(ConfirmDialog::withoutWidow(question, font, 2 * width), question);
    // Without a sentence to break after, the lines are evened out instead.
    const QString plain = QStringLiteral("确定删除这条朋友圈吗删除后不可恢复了吧");
    const QStringList even = ConfirmDialog::withoutWidow(plain, font, width).split(u'\n');
    QCOMPARE(even.size(), 2);
    QVERIFY2(std::abs(even[0].size() - even[1].size()) <= 1, qPrintable(even.join(u'|')));

    // Input: initial text returned trimmed; blank gives the empty text; "取消" nothing.
    auto input = showInputDialog(m_nav, QStringLiteral("投诉"), QStringLiteral("原因"), QStringLiteral("提交"),
                                 QStringLiteral("  广告  "));
    auto *in = top<InputDialog>(m_nav);
    QCOMPARE(in->cardGeometry().width(), 290);
    QTest::mouseClick(in->confirmButton(), Qt::LeftButton);
    QCOMPARE(QCoro::waitFor(std::move(input)), std::optional<QString>(QStringLiteral("广告")));
    input = showInputDialog(m_nav, QStringLiteral("t"), QStringLiteral("h"), QStringLiteral("ok"), QStringLiteral("   "));
    QTest::mouseClick(top<InputDialog>(m_nav)->confirmButton(), Qt::LeftButton);
    QCOMPARE(QCoro::waitFor(std::move(input)), std::optional<QString>(QString()));
    input = showInputDialog(m_nav, QStringLiteral("t"), QStringLiteral("h"), QStringLiteral("ok"));
    QTest::mouseClick(top<InputDialog>(m_nav)->cancelButton(), Qt::LeftButton);
    QVERIFY(!QCoro::waitFor(std::move(input)).has_value());

    // One line: no scroll bar. A hint longer than the field's width is shown whole (the
    // field grows to its lines); typed text shrinks the field back to its own lines.
    const QString hint = QStringLiteral("请输入投诉内容（骚扰、广告、欺诈等）");
    input = showInputDialog(m_nav, QStringLiteral("投诉该用户"), hint, QStringLiteral("提交"));
    in = top<InputDialog>(m_nav);
    QPlainTextEdit *field = in->field();
    const QFontMetrics fm(field->font());
    const int margin = int(field->document()->documentMargin());
    QTRY_VERIFY(fm.boundingRect(QRect(0, 0, field->viewport()->width() - 2 * margin, 1000), Qt::TextWordWrap, hint).height()
                <= field->viewport()->height() - 2 * margin);
    QTRY_COMPARE(field->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(fm.boundingRect(QRect(0, 0, field->viewport()->width() - 2 * margin, 1000), Qt::TextWordWrap, hint).height()
            <= field->viewport()->height() - 2 * margin);
    field->setPlainText(QStringLiteral("广告"));
    QTRY_COMPARE(field->height(), fm.lineSpacing() + 2 * margin + 2 * field->frameWidth());
    QVERIFY(!field->verticalScrollBar()->isVisible());
    field->setPlainText(QStringLiteral("一\n二\n三\n四\n五"));
    QCOMPARE(field->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QTest::mouseClick(in->cancelButton(), Qt::LeftButton);
    QVERIFY(!QCoro::waitFor(std::move(input)).has_value());
}

// A toast or a question (linebreaks::placed) ends no line inside a 《title》 and leaves no line
// of a few characters alone, whatever the width; its lines fit the width and read as the text.
void UiDialogsTest::messageLinesEndWhereTheyRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cutAfter"); // the width is that of the text up to here
    QTest::addColumn<int>("px");
    QTest::addColumn<bool>("bold");
    QTest::newRow("inside a title") << QStringLiteral("请先阅读并同意《用户协议》和《隐私政策》")
                                    << QStringLiteral("请先阅读并同意《用户协议》和《隐") << 14 << false;
    QTest::newRow("at a title's start") << QStringLiteral("请先阅读并同意《用户协议》和《隐私政策》")
                                        << QStringLiteral("请先阅读并同意《用") << 14 << false;
    QTest::newRow("a lone last word") << QStringLiteral("是否允许电脑端登录你的 Velmora IM 账号？")
                                      << QStringLiteral("是否允许电脑端登录你的 Velmora IM 账") << 18 << true;
    QTest::newRow("a few characters after a sentence") << QStringLiteral("确定删除这条朋友圈吗？删除后不可恢复。")
                                                       << QStringLiteral("确定删除这条朋友圈吗？删除后不可恢") << 14
                                                       << false;
    QTest::newRow("three lines") << QStringLiteral("网络连接失败，请检查网络设置后重试，或稍后再来查看《服务条款》的更新")
                                 << QStringLiteral("网络连接失败，请检查") << 14 << false;
    QTest::newRow("fits one line") << QStringLiteral("已移除成员") << QStringLiteral("已移除成员") << 14 << false;
}

void UiDialogsTest::messageLinesEndWhereTheyRead()
{
    QFETCH(QString, text);
    QFETCH(QString, cutAfter);
    QFETCH(int, px);
    QFETCH(bool, bold);
    QFont font;
    font.setPixelSize(px);
    font.setBold(bold);
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(cutAfter) + 2;
    const QString placed = linebreaks::placed(text, font, width);
    const QStringList lines = placed.split(u'\n');
    QCOMPARE(QString(placed).remove(u'\n').remove(u' '), QString(text).remove(u' '));
    QString seen;
    for (const QString &line : lines) {
        QVERIFY2(fm.horizontalAdvance(line) <= width, qPrintable(placed));
        seen += line;
        QVERIFY2(seen.count(u'《') == seen.count(u'》'), qPrintable(QStringLiteral("inside a title: ") + placed));
    }
    if (lines.size() > 1)
        QVERIFY2(lines.last().trimmed().size() > 3, qPrintable(QStringLiteral("a lone last line: ") + placed));
    QCOMPARE(lines.size() == 1, cutAfter == text);
}

// The questions of both interfaces' confirm dialogs, and a toast, at their real widths: a
// line ends between words, never inside one ("消 / 息"), a quoted name stays with its
// question mark, and every line fits the card as it is drawn.
void UiDialogsTest::questionsBreakBetweenWords_data()
{
    QTest::addColumn<QString>("shownIn"); // "phone", "desktop" or "toast"
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("whole"); // what no line may end inside
    const struct {
        const char *name, *text, *whole;
    } questions[] = {
        {"退出群聊", "退出后将不再接收该群消息，并清除本地聊天记录。", "消息|清除"},
        {"解除好友关系", "确定要删除该好友吗？同时删除与该联系人的聊天记录？", "删除|好友"},
        {"注销账号", "注销后将无法恢复账号与相关数据，请确认你已备份重要信息。", "数据|恢复|备份"},
        {"转让群主", "确定将群主转让给「张三」吗？此操作不可撤销。", "「张三」吗？|撤销"},
        {"转让群主, 长名字", "确定将群主转让给「欧阳一二三四五六」吗？此操作不可撤销。", "「欧阳一二三四五六」吗？|撤销"},
        {"数据库", "无法打开本地数据库，请检查磁盘空间和文件权限", "数据库|磁盘|空间|文件|权限"},
    };
    for (const char *where : {"phone", "desktop", "toast"})
        for (const auto &q : questions)
            QTest::addRow("%s %s", where, q.name)
                << QString::fromLatin1(where) << QString::fromUtf8(q.text) << QString::fromUtf8(q.whole).split(u'|');
}

void UiDialogsTest::questionsBreakBetweenWords()
{
    QFETCH(QString, shownIn);
    QFETCH(QString, text);
    QFETCH(QStringList, whole);
    QWidget *shown = nullptr;
    QAbstractButton *cancel = nullptr;
    std::optional<QCoro::Task<std::optional<bool>>> asked;
    if (shownIn == QLatin1String("phone")) {
        m_nav->resize(390, 844);
        asked.emplace(showConfirmDialog(m_nav, QStringLiteral("提示"), text, QStringLiteral("确定"), true));
        auto *dialog = top<ConfirmDialog>(m_nav);
        shown = dialog;
        cancel = dialog ? dialog->cancelButton() : nullptr;
    } else if (shownIn == QLatin1String("desktop")) {
        asked.emplace(showPcConfirmDialog(m_nav, QStringLiteral("提示"), text));
        auto *dialog = top<PcConfirmDialog>(m_nav);
        shown = dialog;
        cancel = dialog ? dialog->cancelButton() : nullptr;
    } else {
        TopToast::show(m_nav, text);
        const QList<QWidget *> toasts = m_nav->findChildren<QWidget *>(QStringLiteral("TopToast"));
        QVERIFY(!toasts.isEmpty());
        shown = toasts.last();
    }
    QVERIFY(shown);
    // What the toast draws, or the question's label, and the width its lines get.
    QString lines = shown->property("shownText").toString();
    QFontMetrics fm(shown->font());
    int room = shown->width() - 2 * 16;
    if (lines.isEmpty()) {
        QLabel *label = nullptr;
        for (QLabel *l : shown->findChildren<QLabel *>())
            if (QString(l->text()).remove(u'\n') == text)
                label = l;
        QVERIFY(label);
        QTRY_VERIFY(label->width() > 0);
        lines = label->text();
        room = label->contentsRect().width();
        fm = label->fontMetrics();
    }
    for (const QString &line : lines.split(u'\n'))
        QVERIFY2(fm.horizontalAdvance(line) <= room, qPrintable(line));
    for (const QString &w : whole)
        QVERIFY2(lines.contains(w), qPrintable(lines + QStringLiteral(" / ") + w));
    if (asked) {
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCoro::waitFor(std::move(*asked));
    }
    qDeleteAll(m_nav->findChildren<QWidget *>(QStringLiteral("TopToast")));
    m_nav->resize(980, 720);
}

void UiDialogsTest::pasteImage()
{
    // A large screenshot is previewed at no more than 800 px a side, undistorted.
    const QByteArray wide = encoded(QSize(4000, 1000), "PNG");
    QCOMPARE(PcPasteImageDialog::decodePreview(wide, QSize(4000, 1000)).size(), QSize(800, 200));
    QCOMPARE(PcPasteImageDialog::decodePreview(wide, std::nullopt).size(), QSize(4000, 1000));

    // Enter right away sends, with the header's size.
    auto task = showPcPasteImageDialog(m_nav, wide, QSize(4000, 1000));
    auto *dlg = top<PcPasteImageDialog>(m_nav);
    QCOMPARE(dlg->cardGeometry().width(), 460);
    QTRY_VERIFY(QApplication::focusWidget() == dlg);
    QTest::keyClick(dlg, Qt::Key_Return);
    auto r = QCoro::waitFor(std::move(task));
    QVERIFY(r && r->confirmed);
    QCOMPARE(r->width, std::optional<int>(4000));
    QCOMPARE(r->height, std::optional<int>(1000));

    // No size from the header (BMP, or 0 x 0): still sent, without a size; the preview decodes.
    const QByteArray bmp = encoded(QSize(40, 30), "BMP");
    for (std::optional<QSize> header : {std::optional<QSize>(), std::optional<QSize>(QSize(0, 0))}) {
        task = showPcPasteImageDialog(m_nav, bmp, header);
        dlg = top<PcPasteImageDialog>(m_nav);
        QCOMPARE(dlg->preview()->image().size(), QSize(40, 30));
        QTest::mouseClick(dlg->sendButton(), Qt::LeftButton);
        r = QCoro::waitFor(std::move(task));
        QVERIFY(r && r->confirmed && !r->width && !r->height);
    }

    // A big picture's preview is decoded off the UI thread and shown when it is ready.
    task = showPcPasteImageDialog(m_nav, wide, QSize(4000, 1000));
    dlg = top<PcPasteImageDialog>(m_nav);
    QTRY_COMPARE(dlg->preview()->image().size(), QSize(800, 200));
    QTest::mouseClick(dlg->sendButton(), Qt::LeftButton);
    r = QCoro::waitFor(std::move(task));
    QVERIFY(r && r->confirmed && r->width == 4000);

    // Esc declines (no size), a click outside gives nothing.
    task = showPcPasteImageDialog(m_nav, wide, QSize(4000, 1000));
    QTest::keyClick(top<PcPasteImageDialog>(m_nav), Qt::Key_Escape);
    r = QCoro::waitFor(std::move(task));
    QVERIFY(r && !r->confirmed && !r->width);
    task = showPcPasteImageDialog(m_nav, wide, QSize(4000, 1000));
    QTest::mouseClick(top<PcPasteImageDialog>(m_nav), Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(!QCoro::waitFor(std::move(task)));
}

// Qt's own file dialogs speak Chinese (the type of a folder too, which Qt 6 asks for under a
// name of its own), and each opens in the folder where the last one ended.
void UiDialogsTest::fileDialogsSpeakChineseAndRememberTheFolder()
{
    QVERIFY(installChineseLocale(QCoreApplication::instance())); // as the program starts
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("相册")));
    const QString picture = dir.filePath(QStringLiteral("a.png"));
    QVERIFY(QImage(4, 4, QImage::Format_RGB32).save(picture));
    const auto shownDialog = [this] {
        QFileDialog *dialog = nullptr;
        for (QFileDialog *d : m_nav->findChildren<QFileDialog *>())
            if (d->isVisible())
                dialog = d;
        return dialog;
    };

    auto first = OpenFileDialog::instance().getOpenPath(m_nav, QStringLiteral("选择图片"), OpenFileDialog::imageFilter());
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = shownDialog()));
    dialog->setDirectory(dir.path());
    auto *model = dialog->findChild<QFileSystemModel *>();
    QVERIFY(model);
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("类型"));
    QTRY_COMPARE(model->index(dir.filePath(QStringLiteral("相册")), 2).data().toString(), QStringLiteral("文件夹"));
    dialog->selectFile(picture);
    QMetaObject::invokeMethod(dialog, "accept"); // as its 打开 button
    QCOMPARE(QCoro::waitFor(std::move(first)), picture);

    // The next pick, and a save, open where that one ended.
    auto second = OpenFileDialog::instance().getOpenPaths(m_nav, QStringLiteral("选择文件"), QString());
    QTRY_VERIFY((dialog = shownDialog()));
    QCOMPARE(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
    dialog->reject();
    QCOMPARE(QCoro::waitFor(std::move(second)), QStringList());
    auto save = SaveFileDialog::instance().getSavePath(m_nav, QStringLiteral("另存为"), QStringLiteral("b.png"), QStringLiteral("png"));
    QTRY_VERIFY((dialog = shownDialog()));
    QCOMPARE(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
    dialog->reject();
    QCOMPARE(QCoro::waitFor(std::move(save)), QString());
}

// The file dialog's detail view, once a folder has loaded, shows every date and type whole
// under Chinese column titles, and the dialog is wide enough for all its columns.
void UiDialogsTest::fileDialogsShowWholeDates()
{
    QVERIFY(installChineseLocale(QCoreApplication::instance()));
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("相册")));
    QVERIFY(QImage(4, 4, QImage::Format_RGB32).save(dir.filePath(QStringLiteral("a.png"))));
    auto pick = OpenFileDialog::instance().getOpenPath(m_nav, QStringLiteral("选择文件"), QString());
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_nav->findChild<QFileDialog *>()) && dialog->isVisible());
    dialog->setDirectory(dir.path());
    auto *details = dialog->findChild<QToolButton *>(QStringLiteral("detailModeButton"));
    auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    auto *model = dialog->findChild<QFileSystemModel *>();
    QVERIFY(details && tree && model);
    QTest::mouseClick(details, Qt::LeftButton);
    QTRY_VERIFY(tree->isVisible());
    QHeaderView *header = tree->header();
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("名称"));
    QCOMPARE(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("修改日期"));

    const int margins = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
    const QFontMetrics metrics(tree->font());
    // What the rows show, as the view reads it.
    const QAbstractItemModel *shown = tree->model();
    // Whether the texts of a column fit its width (an item view's text sits inside margins).
    const auto fits = [&](int column) {
        for (int row = 0; row < shown->rowCount(tree->rootIndex()); ++row) {
            const QString text = shown->index(row, column, tree->rootIndex()).data().toString();
            if (text.isEmpty() || metrics.horizontalAdvance(text) + margins > header->sectionSize(column))
                return false;
        }
        return true;
    };
    QTRY_COMPARE(shown->rowCount(tree->rootIndex()), 2);
    QTRY_VERIFY2(fits(3) && fits(2), qPrintable(shown->index(0, 3, tree->rootIndex()).data().toString()));
    QTRY_VERIFY(header->sectionViewportPosition(3) + header->sectionSize(3) <= tree->viewport()->width());
    dialog->reject();
    QCOMPARE(QCoro::waitFor(std::move(pick)), QString());
}

void UiDialogsTest::fileDialogsWriteChineseUnderTheCLocale_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<int>("rows"); // the save dialog shows its own type and the folders
    QTest::newRow("open") << false << 4;
    QTest::newRow("save") << true << 2;
}

// A session in the C locale (this test runs in one) still sees the dialogs' type names,
// sizes and dates in Chinese: no "Zip archive", "25 bytes", "6.20 MiB" or "Dec".
void UiDialogsTest::fileDialogsWriteChineseUnderTheCLocale()
{
    QFETCH(bool, save);
    QFETCH(int, rows);
    QCOMPARE(QLocale::system().name(), QStringLiteral("C"));
    QVERIFY(installChineseLocale(QCoreApplication::instance()));
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("相册")));
    const auto write = [&dir](const QString &name, const QByteArray &head, qint64 size) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(head) == head.size() && f.resize(size);
    };
    QVERIFY(write(QStringLiteral("a.zip"), QByteArray("PK\x03\x04", 4), 6500000));
    QVERIFY(write(QStringLiteral("b.mp4"), QByteArray("\0\0\0\x18" "ftypmp42", 12), 300000));
    QVERIFY(write(QStringLiteral("c.txt"), QByteArray("twenty-five bytes of text"), 25));

    auto pick = save ? SaveFileDialog::instance().getSavePath(m_nav, QStringLiteral("另存为"), QStringLiteral("d.zip"),
                                                              QStringLiteral("zip"))
                     : OpenFileDialog::instance().getOpenPath(m_nav, QStringLiteral("选择文件"), QString());
    const auto shownDialog = [this] {
        for (QFileDialog *d : m_nav->findChildren<QFileDialog *>())
            if (d->isVisible())
                return d;
        return static_cast<QFileDialog *>(nullptr);
    };
    QPointer<QFileDialog> dialog;
    QTRY_VERIFY((dialog = shownDialog()));
    // Closed also when a check fails, so that the next row finds its own.
    const auto close = qScopeGuard([&dialog] {
        if (dialog)
            dialog->reject();
    });
    dialog->setDirectory(dir.path());
    QTest::mouseClick(dialog->findChild<QToolButton *>(QStringLiteral("detailModeButton")), Qt::LeftButton);
    auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    QTRY_VERIFY(tree->isVisible());
    // What the rows show, as the view reads it.
    const QAbstractItemModel *shown = tree->model();
    QTRY_COMPARE(shown->rowCount(tree->rootIndex()), rows);
    const QRegularExpression han(QStringLiteral("\\p{Han}"));
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    const auto cell = [&](int row, int column) { return shown->index(row, column, tree->rootIndex()).data().toString(); };
    QTRY_VERIFY(!cell(rows - 1, 3).isEmpty());
    QStringList sizes;
    for (int row = 0; row < rows; ++row) {
        const QString name = cell(row, 0), size = cell(row, 1), type = cell(row, 2), date = cell(row, 3);
        const QString line = QStringList{name, size, type, date}.join(QStringLiteral(" | "));
        QVERIFY2(type.contains(han), qPrintable(line));
        QVERIFY2(!date.isEmpty() && !date.contains(latin), qPrintable(line));
        QVERIFY2(name == QStringLiteral("相册") ? size.isEmpty() : !size.contains(QStringLiteral("bytes"))
                                                                     && !size.contains(QStringLiteral("iB")),
                 qPrintable(line));
        sizes << size;
    }
    if (!save)
        QVERIFY2(sizes.contains(QStringLiteral("25 字节")), qPrintable(sizes.join(u',')));
    dialog->reject();
    QCOMPARE(QCoro::waitFor(std::move(pick)), QString());
}

JIXUN_TEST_MAIN(UiDialogsTest)
#include "ui_dialogs_test.moc"
