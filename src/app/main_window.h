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
    // The mobile interface: a phone-sized window (390 x 844) in the system's own frame.
    void useMobileFrame();

private:
    AppNavigator *m_navigator = nullptr;
};
