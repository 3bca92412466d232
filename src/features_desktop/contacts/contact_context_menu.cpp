/*
 * Opens a two-item menu for a contact and keeps it in one file-wide guarded pointer. show()
 * dismisses the previous menu, builds the items around the caller's callback and gives the new
 * menu the focus. hide(), isShowing() and current() work on the same pointer, which turns null by
 * itself when the menu widget is destroyed.
 */
#include "features_desktop/contacts/contact_context_menu.h"

#include "widgets/app_navigator.h"

#include <QPointer>

namespace {

QPointer<DesktopContextMenu> g_menu;

} // namespace

const DesktopContextMenuGeometry &ContactContextMenu::geometry()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const DesktopContextMenuGeometry g = [] {
        DesktopContextMenuGeometry m;
        m.width = 160;
        m.itemHeight = 36;
        m.edgeMargin = 10;
        m.verticalPadding = 8;
        m.keepMargin = true;
        m.cornerRadius = 10;
        m.sideInset = 12;
        m.iconGap = 10;
        m.fontPixelSize = 13;
        m.hoverColor = QColor(0xF5, 0xF5, 0xF5);
        m.hoverRadius = 8;
        m.border = true;
        m.shadowBlur = 20;
        m.shadowOffsetY = 8;
        m.shadowColor = QColor(0, 0, 0, 31); // 12 %
        return m;
    }();
    return g;
}

void ContactContextMenu::show(QWidget *context, std::function<void(ContactMenuAction)> onSelect, QPoint globalPos)
{
    // Runs before the navigator check, so an old menu goes away even when `context` has no
    // navigator and no new one opens.
    hide();
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav)
        return;
    // Each item holds its own copy of the callback, because the choice comes after show() has
    // returned. An empty callback is allowed and the choice then does nothing.
    auto item = [onSelect](LineIcon icon, const QString &label, ContactMenuAction action) {
        return DesktopContextMenuItem{icon, label, [onSelect, action] {
                                          if (onSelect)
                                              onSelect(action);
                                      },
                                      QColor(0x1F, 0x1F, 0x1F)};
    };
    g_menu = showDesktopContextMenu(context,
                                    {item(LineIcon::Chat, QStringLiteral("发送消息"), ContactMenuAction::Chat),
                                     item(LineIcon::Person, QStringLiteral("查看资料"), ContactMenuAction::Profile)},
                                    nav->mapFromGlobal(globalPos), geometry());
    if (g_menu)
        g_menu->setFocus(Qt::PopupFocusReason);
}

void ContactContextMenu::hide()
{
    if (g_menu)
        g_menu->dismiss();
    // Forgotten at once, so isShowing() and current() report no menu even if the widget lives on
    // for a moment.
    g_menu = nullptr;
}

bool ContactContextMenu::isShowing() { return g_menu && g_menu->isVisible(); }

DesktopContextMenu *ContactContextMenu::current() { return g_menu; }
