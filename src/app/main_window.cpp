#include "app/main_window.h"

#include "platform/ui/window_edge_resizer.h"
#include "platform/ui/window_manager.h"
#include "widgets/app_navigator.h"
#include "widgets/field_paste.h"
#include "widgets/outside_drop.h"
#include "widgets/theme.h"

#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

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
    // Every text field of the program pastes without waiting on the clipboard's owner.
    fieldpaste::install();
    // And drops from another program are read without waiting on it.
    outsidedrop::install();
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
    m_phone = true;
    fitPhone();
}

QSize MainWindow::phoneSize(QSize available)
{
    return QSize(std::clamp(available.width(), 1, Theme::kMobileWidth), std::clamp(available.height(), 1, Theme::kMobileHeight));
}

void MainWindow::fitPhone()
{
    const QScreen *s = screen();
    QSize available = s ? s->availableGeometry().size() : QSize(Theme::kMobileWidth, Theme::kMobileHeight);
    // The system's frame (its title bar) needs its part of the screen too; known once shown.
    if (isVisible()) {
        const QRect frame = frameGeometry();
        available -= QSize(frame.width() - width(), frame.height() - height());
    }
    setFixedSize(phoneSize(available));
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_phone)
        return;
    fitPhone();
    if (!m_followsScreen && windowHandle()) {
        m_followsScreen = true;
        connect(windowHandle(), &QWindow::screenChanged, this, [this] { fitPhone(); });
    }
}
