#pragma once
#include <QFont>

// The application's font at a pixel size and weight: what painted rows and bars draw with.
inline QFont pixelFont(int px, int weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
}
