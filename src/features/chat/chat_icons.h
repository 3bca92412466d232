#pragma once
#include <QColor>
#include <QPixmap>

// Icons of the mobile chat room that the line icons (widgets/pc/line_icons.h) and the mobile
// kit's icons do not have, drawn the same way on a 24 x 24 grid.
enum class ChatIcon {
    Play,        // a triangle pointing right (voice quotes)
    ChevronDown, // the jump-to-bottom button
    MoreHoriz,   // three dots in a row (the app bar's "more")
    SelectAll,   // a ticked square over a second one
    ErrorMark,   // a filled disc with "!" (a failed send)
    Forward,     // an arrow leaving to the right (转发)
    Keyboard,    // a keyboard (back to typing)
    Collections, // stacked pictures (sticker mode, pack headers)
    BrokenImage, // a picture torn across (a sticker that cannot be shown)
    Download,    // an arrow into a tray (a sticker still loading)
    AddCircle,   // a plus in a circle (the attachment toggle)
    CancelCircle, // a cross in a circle (the attachment panel open)
    Camera,      // a photo camera (the 拍照 tile)
};

QPixmap chatIcon(ChatIcon icon, int size, const QColor &color);
