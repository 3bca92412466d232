#pragma once
#include <QWidget>

// The signed-in desktop window: navigation rail, list column and chat pane.
class DesktopRootPage : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopRootPage(QWidget *parent = nullptr);
};
