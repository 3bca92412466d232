#pragma once
#include "core/backup/restore_failure.h"
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class DesktopContextMenu;
class LetterAvatar;
class QLabel;

// The signed-in user's avatar at the foot of the navigation rail and the menu behind it:
// version check, notification settings, restore and clear chat history, sign-out.
class ProfileMenu : public QWidget
{
    Q_OBJECT
public:
    enum Entry { CheckVersion = 1, NotifySettings = 2, RestoreHistory = 3, ClearHistory = 4, Logout = 5 };

    explicit ProfileMenu(QWidget *parent = nullptr);
    void setUser(const QString &avatar, const QString &nickname);

    QString nicknameText() const;
    // The menu while it is open (built on each opening), else null.
    DesktopContextMenu *menu() const;
    // Opens the menu at the right of the avatar (a press on the avatar while it is open closes it).
    void openMenu();
    static constexpr int kMenuWidth = 220;
    // Runs a chosen entry.
    QCoro::Task<void> handleMenu(int value);

    ~ProfileMenu() override;

protected:
    void mousePressEvent(QMouseEvent *e) override;

    // Restores the latest cloud backup and reloads the stores; why it did not (None when it did).
    static QCoro::Task<RestoreFailure> restoreBackupCore();

private:
    QCoro::Task<void> restoreChatHistory();
    QCoro::Task<void> clearChatHistory();
    QCoro::Task<void> logout();

    LetterAvatar *m_avatar;
    QLabel *m_name;
    // Held weakly: the menu deletes itself when it closes, whichever way.
    QPointer<DesktopContextMenu> m_menu;
};
