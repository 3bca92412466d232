#pragma once
// Colours, sizes and durations shared by every view.
#include <QColor>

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

inline QColor color(unsigned argb) { return QColor::fromRgba(argb); }

} // namespace Theme
