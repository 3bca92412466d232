/*
 * Shows the update offer and the download progress, each as a body widget placed in a dialog card
 * on mobile or a DesktopPopup on desktop. showOffer waits for the popup: the body's buttons close
 * it with true or false, and that value becomes the coroutine's result. showProgress does not
 * wait; it puts the overlay on the navigator and returns a handle through which the caller moves
 * the bar and closes the popup. The bodies do not know which kind of popup holds them, only
 * whether to use the mobile layout.
 */
#include "widgets/pc/update_popup_pc.h"

#include "utils/shown_text.h"
#include "widgets/elided_label.h"
#include "widgets/app_navigator.h"
#include "widgets/desktop_popup.h"
#include "widgets/dialog_overlay.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"
#include "widgets/wrapped_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Drops the alpha, so a translucent theme colour comes out opaque in the style sheets.
QString hex(unsigned argb) { return Theme::color(argb).name(QColor::HexRgb); }

// 38 px rounded button: green with white text for the main action, light grey otherwise.
QPushButton *pcButton(const QString &text, bool primary, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setFixedHeight(38);
    b->setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:8px;padding:0 22px;font-size:14px;"
                                    "background:%1;color:%2;}QPushButton:pressed{background:%3;}")
                         .arg(primary ? hex(Theme::kGreen) : QStringLiteral("#F2F2F2"),
                              primary ? QStringLiteral("#FFFFFF") : hex(Theme::kTextPrimary),
                              primary ? QStringLiteral("#06AD56") : QStringLiteral("#E6E6E6")));
    return b;
}

QLabel *plainLabel(const QString &text, int px, unsigned color, QWidget *parent)
{
    auto *l = new QLabel(parent);
    // Set before the text, as a QLabel otherwise guesses the format and could render a file name
    // with tags in it as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    QFont f = l->font();
    f.setPixelSize(px);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color:%1;").arg(hex(color)));
    return l;
}

// Gives null for a null context and for an object that is not a widget; toast relies on this to
// choose the global toast.
QWidget *widgetOf(QObject *context) { return qobject_cast<QWidget *>(context); }

// A dialog card of the mobile interface holding one body.
DialogOverlay *mobileCard(QWidget *body, bool dismissible, int width)
{
    auto *dlg = new DialogOverlay(Theme::color(Theme::kDialogBarrier));
    dlg->setBarrierDismissible(dismissible);
    auto *lay = new QVBoxLayout(dlg->card());
    lay->setContentsMargins(20, 20, 20, 16);
    // The card owns the body from here on and deletes it with the dialog.
    body->setParent(dlg->card());
    lay->addWidget(body);
    dlg->setSizer([dlg, width](QSize window) {
        // Leaves 48 px of the window free in each direction: a 320 px card in a 360 px window
        // becomes 312 px wide.
        const int w = std::min(width, window.width() - 48);
        return QSize(w, DialogOverlay::heightFor(dlg->card(), w, window.height() - 48));
    });
    return dlg;
}

// The caller's hold on a shown progress popup, whose lifetime it controls: destroying the handle
// closes the popup. It owns neither widget. The QPointers turn null when the widgets are
// destroyed, so progress that arrives afterwards is ignored.
class ProgressHandle : public UpdateProgressView
{
public:
    ProgressHandle(ModalOverlay *overlay, UpdateProgressBody *body) : m_overlay(overlay), m_body(body) {}
    ~ProgressHandle() override { close(); }
    void setProgress(double progress) override
    {
        if (m_body)
            m_body->setProgress(progress);
    }
    void close() override
    {
        if (m_overlay)
            m_overlay->finish();
        // Makes a second close do nothing, so an explicit close followed by the destructor calls
        // finish once.
        m_overlay.clear();
    }

private:
    QPointer<ModalOverlay> m_overlay;
    QPointer<UpdateProgressBody> m_body;
};

} // namespace

UpdatePopupBody::UpdatePopupBody(const UpdateOffer &offer, bool mobile, QWidget *parent) : QWidget(parent)
{
    auto *col = new QVBoxLayout(this);
    // No margins on mobile, where mobileCard already puts its own around the body.
    col->setContentsMargins(mobile ? 0 : 22, mobile ? 0 : 16, mobile ? 0 : 22, mobile ? 0 : 20);
    col->setSpacing(12);
    // The mobile card has no title of its own, so the body shows it; on desktop showOffer passes
    // the title to the popup instead.
    if (mobile) {
        // Elided to the card: a long version name never widens it.
        auto *title = new ElidedLabel(QStringLiteral("发现新版本 ") + showntext::bounded(offer.versionName, showntext::kName), this);
        title->setTextFormat(Qt::PlainText);
        title->setStyleSheet(QStringLiteral("color:%1;").arg(hex(Theme::kTextPrimary)));
        QFont f = title->font();
        f.setPixelSize(Theme::kFontTitle);
        f.setBold(true);
        title->setFont(f);
        col->addWidget(title);
    } else {
        auto *notice = new QWidget(this);
        notice->setObjectName(QStringLiteral("UpdateNotice"));
        notice->setStyleSheet(QStringLiteral("#UpdateNotice{background:#E8F8EF;border-radius:8px;}"));
        auto *row = new QHBoxLayout(notice);
        row->setContentsMargins(12, 10, 12, 10);
        row->addWidget(plainLabel(QStringLiteral("⟳"), 16, Theme::kGreen, notice));
        row->addWidget(plainLabel(offer.forceUpdate ? QStringLiteral("该版本为强制更新，请立即安装")
                                                    : QStringLiteral("检测到新版本，建议立即更新"),
                                  Theme::kFontBody, Theme::kTextPrimary, notice),
                       1);
        col->addWidget(notice);
        col->addWidget(plainLabel(QStringLiteral("更新内容"), Theme::kFontBody, Theme::kTextSecondary, this));
    }

    // Desktop: the notes trimmed; mobile: as they are. Blank → "有新版本可用". Release notes come
    // from the server: cut to what a reader of this box goes through before they are laid out.
    // A line without blanks (a long link, a hash) wraps anywhere instead of widening the box.
    constexpr showntext::Limit kNotes{8192, 160};
    // Needs no parent here, since setWidget below hands it to the scroll area.
    auto *sheet = new QWidget;
    auto *sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(12, 10, 12, 10);
    m_notes = new WrappedText(sheet);
    QFont notesFont = m_notes->font();
    notesFont.setPixelSize(Theme::kFontBody);
    m_notes->setFont(notesFont);
    m_notes->setColor(Theme::color(Theme::kTextPrimary));
    sheetLayout->addWidget(m_notes);
    // Takes up the spare height, so short notes stay at the top of the box.
    sheetLayout->addStretch(1);
    m_box = new QScrollArea(this);
    m_box->setWidget(sheet);
    // Keeps the sheet as wide as the viewport, which is what makes the notes wrap; the horizontal
    // bar is off, so wider content could not be reached.
    m_box->setWidgetResizable(true);
    m_box->setFrameShape(QFrame::NoFrame);
    m_box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_box->setVerticalScrollBarPolicy(mobile ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn);
    styleThinScrollBar(m_box);
    m_box->setStyleSheet(QStringLiteral("QScrollArea{background:#F7F7F7;border-radius:8px;}"));
    m_box->viewport()->setStyleSheet(QStringLiteral("background:#F7F7F7;"));
    // Longer notes scroll on mobile instead of stretching the card; on desktop the popup's own
    // size limits bound the box.
    if (mobile)
        m_box->setMaximumHeight(240);
    col->addWidget(m_box, 1);
    // Once the box is styled: its restyling lays the notes out again each time, at the
    // scroll area's first 100 px, where a long line costs the most.
    m_notes->setText(offer.updateLog.trimmed().isEmpty() ? QStringLiteral("有新版本可用")
                                                         : (mobile ? offer.updateLog : offer.updateLog.trimmed()),
                     kNotes);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addStretch(1);
    // A forced update gets no refusal button, so m_later stays null and laterButton() must be
    // checked before use.
    if (!offer.forceUpdate) {
        m_later = pcButton(QStringLiteral("稍后"), false, this);
        connect(m_later, &QPushButton::clicked, this, [this] { ModalOverlay::closeWith(this, false); });
        buttons->addWidget(m_later);
    }
    m_update = pcButton(offer.forceUpdate && !mobile ? QStringLiteral("立即更新（必须）") : QStringLiteral("立即更新"),
                        true, this);
    connect(m_update, &QPushButton::clicked, this, [this] { ModalOverlay::closeWith(this, true); });
    buttons->addWidget(m_update);
    col->addLayout(buttons);
}

QString UpdateProgressBody::percentText(double progress)
{
    // Limited before rounding: 0.374 gives "37%", 0.375 gives "38%", 1.2 gives "100%" and -0.1
    // gives "0%".
    const double pct = std::clamp(progress * 100.0, 0.0, 100.0);
    return QString::number(qRound(pct)) + u'%';
}

UpdateProgressBody::UpdateProgressBody(const QString &fileName, bool mobile, QWidget *parent) : QWidget(parent)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(mobile ? 0 : 22, mobile ? 0 : 18, mobile ? 0 : 22, mobile ? 0 : 18);
    col->setSpacing(14);
    if (mobile) {
        auto *title = plainLabel(QStringLiteral("正在下载更新"), Theme::kFontTitle, Theme::kTextPrimary, this);
        col->addWidget(title);
    } else {
        auto *hint = plainLabel(QStringLiteral("请保持网络连接，下载完成后将自动打开安装包"), Theme::kFontBody,
                                Theme::kTextSecondary, this);
        hint->setWordWrap(true);
        col->addWidget(hint);
    }
    m_bar = new QProgressBar(this);
    // Steps of a tenth of a percent, so the bar moves more smoothly than the whole-number label:
    // 0.374 sets it to 374 while the label reads 37%.
    m_bar->setRange(0, 1000);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(8);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar{background:#EEEEEE;border:none;border-radius:4px;}"
                                        "QProgressBar::chunk{background:%1;border-radius:4px;}")
                             .arg(hex(Theme::kGreen)));
    col->addWidget(m_bar);
    auto *row = new QHBoxLayout();
    m_percent = plainLabel(percentText(0), Theme::kFontSmall, Theme::kTextSecondary, this);
    row->addWidget(m_percent);
    row->addStretch(1);
    // Only the desktop layout names the file; on mobile m_file stays null.
    if (!mobile) {
        m_file = plainLabel(showntext::bounded(fileName, showntext::kName), Theme::kFontSmall, Theme::kTextHint, this);
        row->addWidget(m_file);
    }
    col->addLayout(row);
    col->addStretch(1);
}

void UpdateProgressBody::setProgress(double progress)
{
    const double p = std::clamp(progress, 0.0, 1.0);
    m_bar->setValue(qRound(p * 1000));
    // Takes the raw value because percentText does its own limiting.
    m_percent->setText(percentText(progress));
}

QCoro::Task<bool> WidgetUpdateUi::showOffer(QObject *context, UpdateOffer offer, bool mobile)
{
    QWidget *ctx = widgetOf(context);
    // Created without a parent; the popup that takes it becomes responsible for deleting it.
    auto *body = new UpdatePopupBody(offer, mobile);
    QVariant result;
    if (mobile) {
        AppNavigator *nav = AppNavigator::of(ctx);
        if (!nav) {
            // No popup has taken the body yet, so it has to be deleted here. The caller sees
            // false, the same as for a declined offer.
            delete body;
            co_return false;
        }
        auto shown = nav->showModal(mobileCard(body, !offer.forceUpdate, 320));
        result = co_await std::move(shown);
    } else {
        DesktopPopupOptions opts;
        opts.minWidth = 520;
        opts.maxWidth = 620;
        opts.minHeight = 420;
        opts.maxHeight = 520;
        // A forced update has no way out but the update itself.
        opts.barrierDismissible = !offer.forceUpdate;
        opts.showClose = !offer.forceUpdate;
        opts.escDismissible = !offer.forceUpdate;
        auto shown = DesktopPopup::show(ctx, body, QStringLiteral("发现新版本 ") + showntext::bounded(offer.versionName, showntext::kName), opts);
        result = co_await std::move(shown);
    }
    // An invalid QVariant converts to false, so a popup that ends without an answer counts as
    // declined.
    co_return result.toBool();
}

std::unique_ptr<UpdateProgressView> WidgetUpdateUi::showProgress(QObject *context, QString fileName, bool mobile)
{
    AppNavigator *nav = AppNavigator::of(widgetOf(context));
    // Checked before the body is created, so there is nothing to free. The caller has to expect a
    // null handle.
    if (!nav)
        return nullptr;
    auto *body = new UpdateProgressBody(fileName, mobile);
    ModalOverlay *overlay = nullptr;
    if (mobile) {
        overlay = mobileCard(body, false, 300);
    } else {
        DesktopPopupOptions opts;
        opts.minWidth = 420;
        opts.maxWidth = 460;
        opts.minHeight = 220;
        opts.maxHeight = 260;
        // All three ways out are off, since the popup is meant to stay until the handle closes it.
        opts.barrierDismissible = false;
        opts.showClose = false;
        opts.escDismissible = false;
        overlay = new DesktopPopup(body, QStringLiteral("正在下载更新"), opts);
    }
    overlay->setObjectName(QStringLiteral("UpdateProgressPopup"));
    nav->addOverlay(overlay);
    // Keys go to the overlay from here on, not to the widget that had the focus before.
    overlay->setFocus();
    // The caller must keep this pointer for as long as the popup should show; dropping it closes
    // the popup at once.
    return std::make_unique<ProgressHandle>(overlay, body);
}

void WidgetUpdateUi::toast(QObject *context, const QString &text)
{
    if (QWidget *w = widgetOf(context))
        TopToast::show(w, text);
    else
        TopToast::showGlobal(text);
}
