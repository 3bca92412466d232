#include "features_desktop/root/popup_dialog.h"

#include "widgets/dialog_overlay.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Closed by a click beside the box, by the content, or by Esc.
class PopupDialogOverlay : public DialogOverlay
{
public:
    using DialogOverlay::DialogOverlay;

protected:
    bool onEscape() override
    {
        finish();
        return true;
    }
};

} // namespace

void showPopupDialog(QWidget *context, QWidget *content, QSize box)
{
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav) {
        delete content;
        return;
    }
    auto *overlay = new PopupDialogOverlay(Theme::color(Theme::kDialogBarrier));
    overlay->setBarrierDismissible(true);
    auto *lay = new QVBoxLayout(overlay->card());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(content);
    // The content takes the focus (its own field, when it names one as its focus proxy).
    overlay->setInitialFocus(content);
    // A small window keeps a margin around the box: its title never meets the window's edge.
    overlay->setSizer([box](QSize window) {
        constexpr int kEdge = 24;
        return QSize(std::min({box.width(), 720, window.width() - 2 * kEdge}),
                     std::min({box.height(), 820, window.height() - 2 * kEdge}));
    });
    nav->showModal(overlay);
}

QLabel *plainLabel(const QString &text, const QString &style, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(style);
    return l;
}

QHBoxLayout *dialogHeader(QWidget *dialog, const QString &title)
{
    auto *header = new QHBoxLayout();
    header->addWidget(plainLabel(title, QStringLiteral("font-size:15px;font-weight:600;color:#1F1F1F;"), dialog));
    header->addStretch(1);
    auto *close = new QToolButton(dialog);
    close->setText(QStringLiteral("✕"));
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral("QToolButton{border:none;font-size:14px;color:#666;padding:4px 8px;}"));
    QObject::connect(close, &QToolButton::clicked, dialog, [dialog] { ModalOverlay::closeWith(dialog); });
    header->addWidget(close);
    return header;
}
