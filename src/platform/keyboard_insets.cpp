/*
 * Keeps one process-wide inset and signals only real changes: setting 0 initially emits nothing.
 */
#include "platform/keyboard_insets.h"

KeyboardInsets &KeyboardInsets::instance()
{
    static KeyboardInsets *self = new KeyboardInsets();
    return *self;
}

void KeyboardInsets::setBottom(int px)
{
    if (px == m_bottom)
        return;
    m_bottom = px;
    emit changed(px);
}
