#pragma once
#include <QWidget>

// The mobile password sign-in page, shown by a forced sign-out outside the desktop.
class LoginPage : public QWidget
{
    Q_OBJECT
public:
    explicit LoginPage(QWidget *parent = nullptr);
};
