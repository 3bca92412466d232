#pragma once
#include <QColor>
#include <QPixmap>

// Icons of the group drawer and its popups, drawn as lines on the same 24 x 24 grid as the
// shell's icons (widgets/pc/line_icons.h holds the plus, QR code and picture icons).
enum class GroupIcon { Minus, Chevron, Settings, Star, RemoveCircle };

QPixmap groupIcon(GroupIcon icon, int size, const QColor &color);
