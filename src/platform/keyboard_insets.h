#pragma once
#include <QObject>

// The bottom inset that an on-screen keyboard takes from the window. A desktop window has
// no such keyboard: the inset stays 0 unless something sets it (tests, a future platform).
class KeyboardInsets : public QObject
{
    Q_OBJECT
public:
    static KeyboardInsets &instance();

    int bottom() const { return m_bottom; }
    void setBottom(int px);

signals:
    // Every change of the window's metrics that moved the inset.
    void changed(int bottom);

private:
    KeyboardInsets() = default;
    int m_bottom = 0;
};
