#pragma once
#include "widgets/placeholder_page.h"

#include <QCoro/QCoroTask>

class QLabel;
class QPushButton;

// The profile tab of the shell. (Its card and settings come with the profile pages; until
// then it names the user and offers the own QR code and sign-out.)
class ProfilePage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit ProfilePage(QWidget *parent = nullptr);

    QPushButton *myQrButton() const { return m_myQr; }
    QPushButton *logoutButton() const { return m_logout; }

private:
    void refresh();
    QCoro::Task<void> logout();

    QLabel *m_name;
    QPushButton *m_myQr;
    QPushButton *m_logout;
    bool m_leaving = false;
};
