#include "app/main_window.h"

#include "platform/ui/window_edge_resizer.h"
#include "platform/ui/window_manager.h"
#include "widgets/app_navigator.h"
#include "widgets/theme.h"

#include <QVBoxLayout>

MainWindow::MainWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("霁讯"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinMaxButtonsHint);
    setMinimumSize(Theme::kWindowMinWidth, Theme::kWindowMinHeight);
    resize(Theme::kWindowWidth, Theme::kWindowHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::color(Theme::kWindowBackground));
    setPalette(pal);

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_navigator = new AppNavigator(this);
    lay->addWidget(m_navigator);
    QtWindowManager::shared().setWindow(this);
    // Frameless: the window manager gives no borders, so the window offers its own.
    new WindowEdgeResizer(this);
}

void MainWindow::bringToFront()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::useMobileFrame()
{
    setWindowFlags(Qt::Window);
    setMinimumSize(Theme::kMobileMinWidth, Theme::kMobileMinHeight);
    resize(Theme::kMobileWidth, Theme::kMobileHeight);
}
