#pragma once
// Box sizes of the desktop image viewer and video popup for a window size.
#include <QSizeF>
#include <algorithm>

namespace viewersizing {

inline qreal clampR(qreal v, qreal lo, qreal hi) { return std::max(lo, std::min(v, hi)); }

// Margins per side around the image viewer's available area.
inline QSizeF imageMargins(QSizeF window, bool fullView)
{
    const qreal w = window.width(), h = window.height();
    return fullView ? QSizeF(clampR(0.03 * w, 24, 80), clampR(0.05 * h, 18, 70))
                    : QSizeF(clampR(0.08 * w, 60, 140), clampR(0.10 * h, 44, 120));
}

inline QSizeF imageAvailable(QSizeF window, bool fullView)
{
    const QSizeF m = imageMargins(window, fullView);
    return {clampR(window.width() - 2 * m.width(), 520, window.width()),
            clampR(window.height() - 2 * m.height(), 360, window.height())};
}

// 64 px under the image stay free for the toolbar; portrait images (aspect < 0.85) get
// the whole available area.
inline QSizeF fitDialogSize(qreal availH, qreal availW, qreal aspect)
{
    constexpr qreal kToolbarBand = 64;
    const qreal maxImageHeight = clampR(availH - kToolbarBand, 200, availH);
    qreal width = availW, imageHeight = maxImageHeight;
    if (aspect >= 0.85) {
        if (availW / aspect > maxImageHeight) {
            width = aspect * maxImageHeight;
            imageHeight = maxImageHeight;
        } else {
            imageHeight = availW / aspect;
        }
    }
    qreal height = clampR(imageHeight + kToolbarBand, 200, availH);
    height = clampR(height, 260, availH);
    width = clampR(width, 420, availW);
    return {width, height};
}

inline QSizeF imageDialogSize(QSizeF window, bool fullView, qreal aspect)
{
    const QSizeF a = imageAvailable(window, fullView);
    return fitDialogSize(a.height(), a.width(), aspect);
}

// The video popup: a 16:9 area inside a box of at most 85 % of the window, 10 px inset.
constexpr qreal kVideoInset = 10;
inline QSizeF videoAreaSize(QSizeF window)
{
    const qreal maxW = 0.85 * window.width() - 2 * kVideoInset;
    const qreal maxH = 0.85 * window.height() - 2 * kVideoInset;
    const qreal w = std::min(maxW, maxH * 16.0 / 9.0);
    return {std::max<qreal>(0, w), std::max<qreal>(0, w * 9.0 / 16.0)};
}
inline QSizeF videoBoxSize(QSizeF window)
{
    const QSizeF a = videoAreaSize(window);
    return {a.width() + 2 * kVideoInset, a.height() + 2 * kVideoInset};
}

} // namespace viewersizing
