#pragma once
// The call pages' control icons, drawn as lines and shapes on the 24 x 24 grid of the line
// icons, so they stay sharp at the size of a control.
#include <QColor>
#include <QPixmap>

enum class CallIcon { Accept, HangUp, Mic, MicOff, Earpiece, Speaker, Person, Minimize };

QPixmap callIcon(CallIcon icon, int size, const QColor &color);
