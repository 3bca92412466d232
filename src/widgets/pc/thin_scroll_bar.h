#pragma once

#include <QColor>

class QAbstractScrollArea;

// The bars of the scroll areas: 6 px thick, a grey rounded handle, no arrow buttons. Every
// desktop scroll area has it, and so has every mobile page that shows a bar at all (the
// mobile lists show none).
// The track is clear, so the area's own ground shows through; a list whose rows lie on a
// ground of their own (a grey box in a white card) passes that colour so the track continues
// it. Both bars get it, so an area that turns its horizontal bar on shows the same thin one.
void styleThinScrollBar(QAbstractScrollArea *area, const QColor &track = Qt::transparent);
