/*
 * Builds a yes/no card and lets a coroutine wait for its answer. The constructor fills the card
 * from top to bottom and ties both buttons to finish(), which the Enter and Esc handlers also
 * call, so keyboard and mouse give the same result. showPcConfirmDialog shows the card through the
 * navigator and turns the returned variant into true, false or nullopt.
 */
#include "widgets/pc/pc_confirm_dialog.h"

#include "widgets/hover_button.h"
#include "widgets/pc/pc_dialog_parts.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QVBoxLayout>

PcConfirmDialog::PcConfirmDialog(const QString &title, const QString &content, const PcConfirmOptions &opts,
                                 QWidget *parent)
    : DialogOverlay(Theme::color(Theme::kDialogBarrier), parent)
{
    setObjectName(QStringLiteral("PcConfirmDialog"));
    setBarrierDismissible(opts.barrierDismissible);
    auto *lay = pcdialog::cardLayout(card());
    lay->addWidget(pcdialog::title(title, card()));
    // Content of nothing but spaces adds no label, which would otherwise leave a gap above the
    // buttons.
    if (!content.trimmed().isEmpty())
        lay->addWidget(pcdialog::paragraph(content, card()));
    m_cancel = new HoverButton(QStringLiteral("取消"), Theme::color(Theme::kCancelGrey),
                               Theme::color(Theme::kTextPrimary), card());
    m_confirm = new HoverButton(opts.confirmText,
                                Theme::color(opts.confirmDestructive ? Theme::kDanger : Theme::kBlue), Qt::white,
                                card());
    lay->addLayout(pcdialog::buttonRow(m_cancel, m_confirm));
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { finish(false); });
    connect(m_confirm, &QAbstractButton::clicked, this, [this] { finish(true); });

    // The width is copied because the sizer runs later, when the caller's options may no longer
    // exist.
    const int requested = opts.width;
    setSizer([this, requested](QSize window) {
        const int w = clampWidth(requested, 360, 0.85, window.width());
        return QSize(w, heightFor(card(), w, window.height()));
    });
}

bool PcConfirmDialog::onEscape()
{
    finish(false);
    return true;
}

bool PcConfirmDialog::onEnter()
{
    finish(true);
    return true;
}

QCoro::Task<std::optional<bool>> showPcConfirmDialog(QWidget *context, QString title, QString content,
                                                     PcConfirmOptions opts)
{
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav)
        co_return std::nullopt;
    const QVariant r = co_await nav->showModal(new PcConfirmDialog(title, content, opts));
    // An invalid variant must be caught before toBool(), which would turn it into false and make a
    // dismissal look like a cancel.
    if (!r.isValid())
        co_return std::nullopt;
    co_return r.toBool();
}
