#pragma once
#include <QWidget>

class AppNavigator;

// The one frameless desktop window; the client draws its own title bar.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    AppNavigator *navigator() const { return m_navigator; }
    // Restores from minimised, shows and focuses; used when a second start hands over.
    void bringToFront();
    // The mobile interface: a phone-sized window (390 x 844) in the system's own frame. It
    // keeps that size (it is a phone's screen, not a stretchable page); on a screen too small
    // for it, it takes what the screen offers.
    void useMobileFrame();
    // The phone window's size on a screen offering `available` (frame already deducted).
    static QSize phoneSize(QSize available);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fitPhone();

    AppNavigator *m_navigator = nullptr;
    bool m_phone = false;
    bool m_followsScreen = false;
};
