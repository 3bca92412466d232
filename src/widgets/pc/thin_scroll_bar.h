#pragma once

class QAbstractScrollArea;

// The vertical bar of the desktop lists: 6 px over the list's right margin, a grey rounded
// handle on a clear track, no arrow buttons.
void styleThinScrollBar(QAbstractScrollArea *area);
