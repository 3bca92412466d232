#include "features_desktop/root/popup_dialog.h"

#include "widgets/dialog_overlay.h"
#include "widgets/theme.h"

#include <QVBoxLayout>
#include <algorithm>

void showPopupDialog(QWidget *context, QWidget *content, QSize box)
{
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav) {
        delete content;
        return;
    }
    auto *overlay = new DialogOverlay(Theme::color(Theme::kDialogBarrier));
    overlay->setBarrierDismissible(true);
    auto *lay = new QVBoxLayout(overlay->card());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(content);
    overlay->setSizer([box](QSize window) {
        return QSize(std::min({box.width(), 720, window.width()}), std::min({box.height(), 820, window.height()}));
    });
    nav->showModal(overlay);
}
