/*
 * Shared helpers for popup bodies: a veil that blocks the view during a request, and functions
 * that find the overlay around a body to query, close or focus it. Callers pass just the body, so
 * it needs no pointer to its popup.
 */
#include "features_desktop/group/group_popup_util.h"

#include "widgets/pc/pc_controls.h"
#include "widgets/spinner.h"

#include <QEvent>
#include <QVBoxLayout>

BusyVeil::BusyVeil(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BusyVeil"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#BusyVeil{background:rgba(255,255,255,140);}"));
    auto *col = new QVBoxLayout(this);
    col->addWidget(new Spinner(28, QColor(0x07, 0xC1, 0x60), this, 2), 0, Qt::AlignCenter);
    // The veil watches its parent's events to follow its size, so the parent must not be null.
    parent->installEventFilter(this);
    hide();
}

void BusyVeil::setBusy(bool busy)
{
    // Fitted before it is shown, whatever size the parent had when the veil was built.
    setGeometry(parentWidget()->rect());
    setVisible(busy);
    // Siblings created after the veil would otherwise lie above it.
    if (busy)
        raise();
}

bool BusyVeil::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The resize is observed, not consumed; the parent still handles it.
    return QWidget::eventFilter(watched, event);
}

namespace grouppopup {

bool isShown(const QWidget *body)
{
    // A null body, or one in no overlay, counts as not shown.
    const ModalOverlay *overlay = body ? ModalOverlay::of(body) : nullptr;
    return overlay && !overlay->isFinished();
}

void close(const QWidget *body, const QVariant &result)
{
    // Makes a late or second close do nothing, so the first result stands.
    if (isShown(body))
        ModalOverlay::closeWith(body, result);
}

void focusOnOpen(const QWidget *body, QWidget *field)
{
    if (auto *dialog = qobject_cast<DialogOverlay *>(ModalOverlay::of(body)))
        dialog->setInitialFocus(field);
}

PcBusyButton *barButton(const QString &label)
{
    auto *button = new PcBusyButton(label, 64, 30, 15);
    // A click on the button leaves the keyboard in the field being edited.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

DesktopPopupOptions sized(int minWidth, int maxWidth, int minHeight, int maxHeight, bool showClose)
{
    DesktopPopupOptions opts;
    opts.minWidth = minWidth;
    opts.maxWidth = maxWidth;
    opts.minHeight = minHeight;
    opts.maxHeight = maxHeight;
    opts.showBack = true;
    opts.showClose = showClose;
    return opts;
}

} // namespace grouppopup
