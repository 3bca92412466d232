#pragma once
// Colours, sizes and durations shared by every view.
#include <QColor>
#include <QFont>
#include <cmath>

namespace Theme {

inline constexpr unsigned kSeed = 0xFF07C160;          // brand green, the colour scheme's seed
inline constexpr unsigned kPageBackground = 0xFFF5F5F5;
inline constexpr unsigned kAppBarBackground = 0xFFFFFFFF;
inline constexpr unsigned kAppBarForeground = 0xDE000000; // black at 87 %
inline constexpr unsigned kWindowBackground = 0xFFFFFFFF;
inline constexpr unsigned kDialogBarrier = 0x59000000;  // black at 35 %
inline constexpr int kThemeAnimationMs = 200;

inline constexpr int kWindowWidth = 980;
inline constexpr int kWindowHeight = 720;
inline constexpr int kWindowMinWidth = 820;
inline constexpr int kWindowMinHeight = 600;
// The mobile interface's phone-sized window.
inline constexpr int kMobileWidth = 390;
inline constexpr int kMobileHeight = 844;
inline constexpr int kMobileMinWidth = 320;
inline constexpr int kMobileMinHeight = 568;

// Feedback and dialogs.
inline constexpr unsigned kToastBlack = 0xEB000000;     // black at 92 %
inline constexpr unsigned kToastRed = 0xEBFF5252;       // red accent at 92 %
inline constexpr unsigned kAccentRed = 0xFFFF5252;
inline constexpr int kToastTop = 80;
inline constexpr int kToastMaxWidth = 260;
inline constexpr int kToastDurationMs = 1000;
inline constexpr unsigned kPopupBarrier = 0x5A000000;   // black at alpha 90
inline constexpr unsigned kNoTitleBarrier = 0x8A000000; // black at 54 %
inline constexpr unsigned kNoticeBarrier = 0x2E000000;  // black at 18 %
inline constexpr int kDialogRadius = 12;
inline constexpr int kPcDialogEnterMs = 160;
inline constexpr int kMobileDialogEnterMs = 180;
inline constexpr int kNoticeEnterMs = 120;
inline constexpr int kHoverAnimMs = 120;

// Buttons and text.
inline constexpr unsigned kBlue = 0xFF2F80ED;
inline constexpr unsigned kDanger = 0xFFE53935;
inline constexpr unsigned kGreen = 0xFF07C160;
inline constexpr unsigned kCancelGrey = 0xFFF1F1F1;      // confirm and paste dialogs
inline constexpr unsigned kInputCancelGrey = 0xFFF2F2F2; // text-input dialog
inline constexpr unsigned kDisabledGrey = 0xFFBDBDBD;
inline constexpr unsigned kTextPrimary = 0xFF1F1F1F;
inline constexpr unsigned kTextSecondary = 0xFF666666;
inline constexpr unsigned kTextHint = 0xFF9E9E9E;
inline constexpr unsigned kDivider = 0xFFEDEDED;
inline constexpr unsigned kFieldFill = 0xFFF6F6F6;
inline constexpr unsigned kFieldBorder = 0xFFE3E3E3;
inline constexpr unsigned kFieldBorderFocus = 0xFF9E9E9E;
inline constexpr unsigned kHoverShade = 0x0A000000;      // bar buttons, rows under the mouse
inline constexpr unsigned kCellPressed = 0x08000000;     // SettingCell while pressed
inline constexpr unsigned kPressShade = 0x11000000;      // PressHighlight, SwitchCell while pressed
inline constexpr unsigned kDangerBorder = 0xFFF5B7B5;
inline constexpr unsigned kDangerTint = 0x14E53935;

// Switches.
inline constexpr unsigned kSwitchOn = 0xFF07C160;
inline constexpr unsigned kSwitchOff = 0xFFD6D6D6;
inline constexpr unsigned kSwitchCellOff = 0xFFE4E4E4;
inline constexpr int kSwitchAnimMs = 180;

// Desktop popup frame.
inline constexpr int kPopupBarHeight = 54;
inline constexpr int kPopupIconButton = 36;
inline constexpr int kFontTitle = 16;
inline constexpr int kFontBody = 14;
inline constexpr int kFontSmall = 12;

inline QColor color(unsigned argb) { return QColor::fromRgba(argb); }

// `base` at `px` pixels and `weight`; a fractional size (11.5, 12.5) goes in points at the
// 96-dpi logical resolution.
inline QFont pxFont(const QFont &base, double px, int weight = QFont::Normal)
{
    QFont f = base;
    if (px == std::floor(px))
        f.setPixelSize(int(px));
    else
        f.setPointSizeF(px * 72.0 / 96.0);
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace Theme
