#pragma once
#include <QColor>
#include <QPixmap>

// Icons of the mobile pages that the desktop's line icons (widgets/pc/line_icons.h) do not
// have, drawn the same way: lines on a 24 x 24 grid, sharp at any size and colour.
enum class MobileIcon {
    Back,        // arrow pointing left (app bars)
    BackIos,     // thin chevron pointing left
    ChevronRight,
    Lock, LockReset, Sms, Mail,
    Compass, CompassFilled,
    Scanner,     // a QR scanner frame
    FlashOn, FlashOff,
    Computer,
    Check,
    Eye, EyeOff,
    Shield,      // privacy
    Gear,        // settings
    Moments,     // a camera aperture
    CloudUpload, CloudDownload,
    Document,
    Trash,
    Camera,      // a photo camera
    Play,        // a filled play triangle
};

QPixmap mobileIcon(MobileIcon icon, int size, const QColor &color);
