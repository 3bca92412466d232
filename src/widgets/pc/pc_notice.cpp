/*
 * Shows a one-button message card and waits until it is closed. The coroutine returns early
 * without a visible context or a navigator; otherwise it fills a plain DialogOverlay from the
 * shared dialog parts and awaits the navigator. No result is read, because each way of closing the
 * card means the same.
 */
#include "widgets/pc/pc_notice.h"

#include "widgets/dialog_overlay.h"
#include "widgets/pc/pc_dialog_parts.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QCoro::Task<void> PCNotice::showDialog(QWidget *context, QString message)
{
    QPointer<QWidget> ctx(context);
    if (!ctx || !ctx->isVisible())
        co_return;
    AppNavigator *nav = AppNavigator::of(ctx);
    if (!nav)
        co_return;
    auto *dlg = new DialogOverlay(Theme::color(Theme::kNoticeBarrier));
    dlg->setObjectName(QStringLiteral("pc_notice"));
    dlg->setEnter({Theme::kNoticeEnterMs, 0.98, QEasingCurve::Linear, QEasingCurve::Linear});
    auto *lay = pcdialog::cardLayout(dlg->card());
    lay->addWidget(pcdialog::title(QStringLiteral("无法发送"), dlg->card()));
    auto *text = pcdialog::paragraph(message, dlg->card());
    lay->addWidget(text);
    auto *ok = new QPushButton(QStringLiteral("知道了"), dlg->card());
    ok->setObjectName(QStringLiteral("PcNoticeOk"));
    ok->setCursor(Qt::PointingHandCursor);
    ok->setFlat(true);
    // HexArgb keeps the hover shade's alpha in the style sheet; the plain name() would drop it and
    // paint the shade opaque.
    ok->setStyleSheet(QStringLiteral("#PcNoticeOk{color:%1;border:none;padding:6px 10px;font-size:14px;}"
                                     "#PcNoticeOk:hover{background:%2;border-radius:6px;}")
                          .arg(Theme::color(Theme::kBlue).name(), Theme::color(Theme::kHoverShade).name(QColor::HexArgb)));
    QObject::connect(ok, &QPushButton::clicked, dlg, [dlg] { dlg->finish(); });
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    lay->addLayout(row);
    // The width is fixed at 360 and must match in both places, since the height is worked out for
    // text wrapped to it.
    dlg->setSizer([dlg](QSize window) { return QSize(360, DialogOverlay::heightFor(dlg->card(), 360, window.height())); });
    co_await nav->showModal(dlg);
}
