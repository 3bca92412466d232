// Renders every shared view offscreen to build/screenshots/*.png for review by eye, and
// fails on a grab that shows nothing: one flat colour, or a dialog card of the wrong size.
#include "test_support.h"

#include "features_desktop/chat/full_text_popup.h"
#include "features_desktop/root/popup_dialog.h"
#include "widgets/app_navigator.h"
#include "widgets/full_text_view.h"
#include "widgets/confirm_dialog.h"
#include "widgets/desktop_popup.h"
#include "widgets/letter_avatar.h"
#include "widgets/pc/pc_confirm_dialog.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/pc/pc_notice.h"
#include "widgets/pc/pc_paste_image_dialog.h"
#include "widgets/pc/show_input_dialog_pc.h"
#include "widgets/setting_cell.h"
#include "widgets/switch_cell.h"
#include "widgets/theme.h"
#include "widgets/toggle_switch.h"
#include "widgets/top_toast.h"

#include <QBuffer>
#include <QHash>
#include <QDir>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QVBoxLayout>

// The slots run in declaration order on one window, which initTestCase builds once. Each dialog is
// shown on m_nav, captured with save and ended with closeTop before the next one, because save
// looks at whichever modal is on top.
class UiScreenshotTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void dialogs();
    void toastsAndRows();
    void smallestWindowKeepsPopupMargins();

private:
    // Saves the grab of `w`; with a card size, the top dialog's card must have that size
    // (a height of 0 is not checked) and show more than its background.
    void save(QWidget *w, const QString &name, QSize card = {});
    void closeTop();
    QString m_dir;
    QWidget *m_window = nullptr;
    AppNavigator *m_nav = nullptr;
};

void UiScreenshotTest::initTestCase()
{
    // Grabs are taken after a single round of event processing, so a dialog must not still be on
    // its way in.
    DialogOverlay::setAnimationsEnabled(false);
    m_dir = qEnvironmentVariable("JIXUN_BIN_DIR", QDir::currentPath()) + QStringLiteral("/screenshots");
    // mkpath also creates missing parent folders and succeeds when the folder is already there;
    // QImage::save creates no folders itself.
    QDir().mkpath(m_dir);
    m_window = new QWidget;
    auto *lay = new QVBoxLayout(m_window);
    // Without margins the navigator is exactly as high as the window, which
    // smallestWindowKeepsPopupMargins relies on when it waits for a height of 600.
    lay->setContentsMargins(0, 0, 0, 0);
    m_nav = new AppNavigator(m_window);
    lay->addWidget(m_nav);
    // A page with some content so that the dimming shows.
    auto *page = new QWidget;
    auto *pl = new QVBoxLayout(page);
    for (int i = 0; i < 8; ++i) {
        auto *l = new QLabel(QStringLiteral("会话 %1：今天下午三点开会").arg(i + 1));
        l->setStyleSheet(QStringLiteral("font-size:15px;padding:10px;background:#fafafa"));
        pl->addWidget(l);
    }
    m_nav->push(page);
    m_window->resize(980, 720);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

namespace {

// Share of the pixels that differ from the most common colour: 0 for a flat image.
double drawnShare(const QImage &image)
{
    // RGB32 stores each pixel as one 32-bit QRgb, so a scan line can be read as an array of them.
    // Alpha is dropped, so two pixels never count as different for their transparency alone.
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            ++counts[line[x]];
    }
    int most = 0;
    // as_const keeps the loop on the const iterators, so the hash does not detach.
    for (int c : std::as_const(counts))
        most = std::max(most, c);
    // Converting the width first makes the product a double and keeps a large image from
    // overflowing int.
    const double all = double(img.width()) * img.height();
    // In a 100 x 100 image with 9,900 pixels of one colour the result is 0.01. A null image gives
    // 0.0 instead of a division by zero, so callers treat it as flat.
    return all > 0 ? 1.0 - most / all : 0.0;
}

} // namespace

// A failed QVERIFY in here returns from save alone: the calling test is marked as failed but
// carries on with its next view, unless it asks currentTestFailed.
void UiScreenshotTest::save(QWidget *w, const QString &name, QSize card)
{
    // Pending show, layout and paint events have to run first, or the grab could catch a view
    // before it has its final size.
    QCoreApplication::processEvents();
    const QImage shot = w->grab().toImage();
    // The picture is written before the checks, so a grab that fails them can still be looked at.
    QVERIFY(shot.save(m_dir + u'/' + name + QStringLiteral(".png")));
    // A 980 x 720 grab has 705,600 pixels, so more than 3,528 of them must differ from the most
    // common colour.
    QVERIFY2(drawnShare(shot) > 0.005, qPrintable(name + QStringLiteral(": the grab is one flat colour")));
    // The default QSize is invalid and has a width of -1, so callers that pass no card size stop
    // here and need no open dialog.
    if (card.width() <= 0)
        return;
    auto *dialog = qobject_cast<DialogOverlay *>(m_nav->topModal());
    QVERIFY2(dialog, qPrintable(name + QStringLiteral(": no dialog on top")));
    const QRect box = dialog->cardGeometry();
    // Two pixels of slack either way: an expected width of 420 accepts 418 to 422.
    QVERIFY2(qAbs(box.width() - card.width()) <= 2,
             qPrintable(QStringLiteral("%1: card %2 px wide, expected %3").arg(name).arg(box.width()).arg(card.width())));
    if (card.height() > 0)
        QVERIFY2(qAbs(box.height() - card.height()) <= 2,
                 qPrintable(QStringLiteral("%1: card %2 px high, expected %3").arg(name).arg(box.height()).arg(card.height())));
    // Inside the rounded corners, where only the card's own drawing shows.
    const QImage inCard = shot.copy(QRect(dialog->mapTo(w, box.topLeft()), box.size()).adjusted(12, 12, -12, -12));
    // This is a stricter question than the one about the whole grab, where the page behind could
    // hide an empty card. A 420 x 200 card leaves 396 x 176 pixels after the 12 px inset, so at
    // least 140 of them must differ from the background.
    QVERIFY2(drawnShare(inCard) > 0.002, qPrintable(name + QStringLiteral(": the card shows nothing but its background")));
}

// Ends the newest overlay without handing it a result. With no overlays, or when the last one is
// not a ModalOverlay, nothing is finished.
void UiScreenshotTest::closeTop()
{
    const auto list = m_nav->overlays();
    if (auto *m = list.isEmpty() ? nullptr : qobject_cast<ModalOverlay *>(list.last()))
        m->finish();
    QCoreApplication::processEvents();
}

// The values returned by the show functions are kept in locals but not read; what counts here is
// the picture and the card's size.
void UiScreenshotTest::dialogs()
{
    auto c = showPcConfirmDialog(m_nav, QStringLiteral("删除好友"),
                                 QStringLiteral("删除后将同时清空与该好友的聊天记录，且无法恢复。"),
                                 {.confirmText = QStringLiteral("删除"), .confirmDestructive = true});
    // A height of 0 leaves the height open, so a text that wraps onto another line does not fail
    // the check.
    save(m_window, QStringLiteral("pc_confirm_dialog"), {420, 0});
    closeTop();

    auto t = showPcTextInputDialog(m_nav, {.title = QStringLiteral("好友验证"), .hintText = QStringLiteral("请输入验证信息"),
                                           .confirmText = QStringLiteral("发送"), .initialText = QStringLiteral("我是小明"),
                                           .maxLength = 60, .maxLines = 3});
    save(m_window, QStringLiteral("pc_text_input_dialog"), {380, 0});
    closeTop();
    // No initialText this time, so this grab covers the empty field, and maxLines 1 the
    // single-line form.
    t = showPcTextInputDialog(m_nav, {.title = QStringLiteral("设置备注"), .hintText = QStringLiteral("请输入备注"),
                                      .confirmText = QStringLiteral("确定"), .maxLength = 15, .maxLines = 1});
    save(m_window, QStringLiteral("pc_text_input_dialog_empty"), {380, 0});
    closeTop();

    auto *trailing = new QLabel(QStringLiteral("完成"));
    trailing->setStyleSheet(QStringLiteral("color:#07C160;font-size:14px;padding:0 8px"));
    auto *body = new QLabel(QStringLiteral("暂无新的好友请求"));
    body->setAlignment(Qt::AlignCenter);
    auto p = DesktopPopup::show(m_nav, body, QStringLiteral("新的朋友"), {.showBack = true, .trailing = trailing});
    // Both sides are checked here, unlike the dialogs above that fix the width alone.
    save(m_window, QStringLiteral("desktop_popup"), {420, 480});
    closeTop();

    auto n = DesktopDialog::showNoTitle(m_nav, new QLabel(QStringLiteral("  好友资料")));
    save(m_window, QStringLiteral("desktop_dialog_no_title"), {300, 300});
    closeTop();

    auto notice = PCNotice::showDialog(m_nav, QStringLiteral("文件“年度报告.zip”超过 100MB，无法发送"));
    save(m_window, QStringLiteral("pc_notice"), {360, 0});
    closeTop();

    // The gradient gives the preview many colours, so a picture that is drawn can be told from a
    // blank area.
    QImage img(1600, 900, QImage::Format_RGB32);
    QPainter painter(&img);
    QLinearGradient g(0, 0, 1600, 900);
    g.setColorAt(0, QColor(0x2F80ED));
    g.setColorAt(1, QColor(0x07C160));
    painter.fillRect(img.rect(), g);
    // The painter has to let go of the image before it is encoded below.
    painter.end();
    QByteArray png;
    // The dialog takes encoded PNG bytes, so the image is written into memory through a buffer,
    // which must be open for writing before save uses it.
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    auto paste = showPcPasteImageDialog(m_nav, png, QSize(1600, 900));
    save(m_window, QStringLiteral("pc_paste_image_dialog"), {460, 0});
    closeTop();

    auto mc = showConfirmDialog(m_nav, QStringLiteral("清空聊天记录"), QStringLiteral("确定清空与该好友的聊天记录吗？"),
                                QStringLiteral("清空"), true);
    save(m_window, QStringLiteral("mobile_confirm_dialog"), {280, 0});
    closeTop();
    auto mi = showInputDialog(m_nav, QStringLiteral("投诉"), QStringLiteral("请描述投诉原因"), QStringLiteral("提交"));
    save(m_window, QStringLiteral("mobile_input_dialog"), {290, 0});
    closeTop();
}

void UiScreenshotTest::toastsAndRows()
{
    // Each toast as the window shows it: drawn, in its colour, on one line or wrapped.
    int lineHeight = 0;
    const auto checkToast = [this, &lineHeight](const QString &name, QRgb fill, int lines) {
        save(m_window, name);
        // Exactly one toast may exist beneath the navigator. This also holds for showGlobal, which
        // is not given the navigator and still has to put its toast there.
        const auto toasts = m_nav->findChildren<QWidget *>(QStringLiteral("TopToast"));
        QCOMPARE(toasts.size(), 1);
        QWidget *toast = toasts.first();
        QVERIFY2(toast->isVisible(), qPrintable(name));
        // Grabbed from the window and not from the toast itself, because the translucent fill has
        // to be blended with the page behind it.
        const QImage shot = m_window->grab(QRect(toast->mapTo(m_window, QPoint()), toast->size())).toImage();
        QVERIFY2(drawnShare(shot) > 0.01, qPrintable(name + QStringLiteral(": the toast shows nothing")));
        // Beside the text, inside the rounded corners: the fill at 92 % over the page.
        const QColor got = shot.pixelColor(6, shot.height() / 2);
        const QColor want(fill);
        // The tolerance of 30 covers the blending. A fill of 0x14 (20) at 92 % over the #fafafa
        // rows comes to about 38, which is 18 off.
        QVERIFY2(qAbs(got.red() - want.red()) < 30 && qAbs(got.green() - want.green()) < 30
                     && qAbs(got.blue() - want.blue()) < 30,
                 qPrintable(QStringLiteral("%1: filled %2, expected about %3").arg(name, got.name(), want.name())));
        QVERIFY(toast->width() <= Theme::kToastMaxWidth);
        // The text's height between 9 px of padding above and below, in lines of the
        // one-line toast (the same font, Chinese included).
        const int textHeight = toast->height() - 2 * 9;
        if (lines == 1) {
            // Guards the unit of measure: if this toast had wrapped, its two lines would be taken
            // for one and the later count would be wrong.
            QVERIFY2(textHeight < 2 * toast->fontMetrics().height(), qPrintable(name));
            lineHeight = textHeight;
        }
        // Rounding absorbs small differences in line spacing: with a unit of 20 px, a text 43 px
        // high gives 2.15 and counts as 2 lines.
        const int shownLines = qRound(double(textHeight) / lineHeight);
        QVERIFY2(shownLines == lines,
                 qPrintable(QStringLiteral("%1: %2 px high, %3 lines").arg(name).arg(toast->height()).arg(shownLines)));
        // The toast must go away by itself within five seconds. The next check depends on it,
        // since it expects to find a single toast.
        QTRY_VERIFY_WITH_TIMEOUT(m_nav->findChildren<QWidget *>(QStringLiteral("TopToast")).isEmpty(), 5000);
    };
    TopToast::show(m_nav, QStringLiteral("已复制"));
    checkToast(QStringLiteral("toast"), qRgb(0x14, 0x14, 0x14), 1);
    // A failed check returns from the lambda, not from this test, so the test has to stop itself
    // before it builds on a missing toast or line height.
    if (QTest::currentTestFailed())
        return;
    TopToast::showGlobal(QStringLiteral("操作失败，请重试。网络似乎不太稳定，请检查网络连接后再试一次"), QColor(0xFF5252));
    // The expected colour is already blended: 0x52 (82) at 92 % over 0xFA (250) is about 95, or
    // 0x5F.
    checkToast(QStringLiteral("toast_red_wrapped"), qRgb(0xFF, 0x5F, 0x5F), 2);
    if (QTest::currentTestFailed())
        return;

    // A window of its own on the stack; the widgets and layouts added below become its children
    // and go with it.
    QWidget panel;
    panel.setAutoFillBackground(true);
    QPalette pp = panel.palette();
    pp.setColor(QPalette::Window, QColor(0xF5F5F5));
    panel.setPalette(pp);
    auto *col = new QVBoxLayout(&panel);
    auto *avatars = new QHBoxLayout;
    // The names cover Chinese, Latin, a leading space, digits and no name at all. The emoji takes
    // two UTF-16 units, so an avatar that took a single QChar would draw half a character.
    for (const QString &name : {QStringLiteral("张三"), QStringLiteral("abc"), QStringLiteral(" abc"),
                                QStringLiteral("9527"), QStringLiteral("😀"), QString(), QStringLiteral("安"),
                                QStringLiteral("李雷")})
        avatars->addWidget(new LetterAvatar(name, 44));
    avatars->addStretch();
    col->addLayout(avatars);
    col->addWidget(new SettingCell({.title = QStringLiteral("设置备注"), .onTap = [] {},
                                    .trailing = new QLabel(QStringLiteral("老王  ›"))}));
    // Each kind of switch appears once on and once off, so both states can be compared in one
    // picture.
    col->addWidget(new SwitchCell(QStringLiteral("消息免打扰"), true, {}));
    col->addWidget(new SwitchCell(QStringLiteral("置顶聊天"), false, {}));
    col->addWidget(new PcSwitchRow(QStringLiteral("置顶聊天"), true, {}));
    col->addWidget(new PcSwitchRow(QStringLiteral("消息免打扰"), false, {}));
    auto *sw = new QHBoxLayout;
    sw->addWidget(new ToggleSwitch(true));
    sw->addWidget(new ToggleSwitch(false));
    sw->addStretch();
    col->addLayout(sw);
    col->addWidget(new PcDangerButton(QStringLiteral("删除并退出"), {}, 220), 0, Qt::AlignHCenter);
    col->addWidget(new PressHighlight(new QLabel(QStringLiteral("群成员")), [] {}, 8, QMargins(8, 8, 8, 8)));
    auto *loading = new LoadingWidget(QStringLiteral("加载好友请求..."));
    loading->setMinimumHeight(90);
    col->addWidget(loading);
    panel.resize(460, 620);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // No card size is passed, since no dialog belongs to this panel.
    save(&panel, QStringLiteral("avatars_rows_switches"));
}

// At the smallest window (820 x 600) a tall box (发起群聊) keeps a margin to the window's
// edges, and the whole text of a message scrolls above the popup's rounded bottom edge.
void UiScreenshotTest::smallestWindowKeepsPopupMargins()
{
    const QSize before = m_window->size();
    m_window->resize(820, 600);
    // Restores the size on each way out, including the early return of a failed QVERIFY, so the
    // window does not stay small.
    const auto restore = qScopeGuard([this, before] { m_window->resize(before); });
    // The window system may apply the new size later, so the layout is awaited before anything is
    // placed in it.
    QTRY_COMPARE(m_nav->height(), 600);

    auto *tall = new QWidget;
    tall->setMinimumSize(10, 10);
    // The request is as wide as the window and 40 px higher than it, so the box has to shrink in
    // both directions to keep a margin.
    showPopupDialog(m_nav, tall, {820, 640});
    auto *box = qobject_cast<DialogOverlay *>(m_nav->topModal());
    QVERIFY(box);
    QCoreApplication::processEvents();
    const QRect card = box->cardGeometry();
    // QRect::bottom() is top + height - 1, hence the extra -1. In an overlay 600 px high, a card
    // at 24 with a height of 552 has its bottom at 575, which leaves exactly 24.
    QVERIFY2(card.top() >= 24 && box->height() - card.bottom() - 1 >= 24 && card.left() >= 24,
             qPrintable(QStringLiteral("card at %1,%2 %3x%4").arg(card.x()).arg(card.y()).arg(card.width()).arg(card.height())));
    save(m_window, QStringLiteral("popup_dialog_smallest_window"));
    closeTop();

    // Seven characters repeated 400 times make 2,800, far more than fits at this height, so the
    // view has to scroll.
    auto full = fulltextpopup::show(m_nav, QStringLiteral("很长的一段话。").repeated(400));
    auto *popup = qobject_cast<DesktopPopup *>(m_nav->topModal());
    QVERIFY(popup);
    QCoreApplication::processEvents();
    auto *view = popup->findChild<FullTextView *>();
    QVERIFY(view);
    // Mapped into the card's coordinates, so the gap below the text can be compared with the
    // corner radius directly.
    const QRect text = QRect(view->mapTo(popup->card(), QPoint()), view->size());
    QVERIFY2(popup->card()->height() - text.bottom() - 1 >= popup->card()->radius(),
             qPrintable(QStringLiteral("the text ends %1 px above the rounded edge")
                            .arg(popup->card()->height() - text.bottom() - 1)));
    save(m_window, QStringLiteral("full_text_smallest_window"));
    closeTop();
}

JIXUN_TEST_MAIN(UiScreenshotTest)
#include "ui_screenshot_test.moc"
