#pragma once
#include <QAbstractButton>
#include <QColor>

class QPushButton;
class Spinner;

// The mobile pages' full-width buttons: filled (a colour, white text) or outlined (a grey
// edge, coloured text), with rounded corners. While busy the label gives way to a
// progress ring and the button takes no presses.
class MobileButton : public QAbstractButton
{
    Q_OBJECT
public:
    struct Style
    {
        QColor fill = QColor::fromRgb(0x07, 0xC1, 0x60);
        QColor text = Qt::white;
        QColor edge = Qt::transparent; // outlined when set (the fill is then usually transparent)
        int radius = 10;
        int height = 46;
        int fontPx = 16;
        int spinnerSize = 22;
        bool shadow = false; // a soft shadow of the fill's colour under the button
    };

    MobileButton(const QString &label, const Style &style, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    Style m_style;
    Spinner *m_spinner;
    bool m_busy = false;
};

// A flat text button (no background, no border) in `colour` at `px`, with a hand cursor.
QPushButton *mobileTextButton(const QString &label, QColor colour, int px, QWidget *parent);
