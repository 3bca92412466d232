#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>

class LetterAvatar;
class QLabel;
class QMenu;
class QWidgetAction;

// The "检查版本" row of the menu (a widget, for its grey version and red dot).
class VersionRow : public QWidget
{
    Q_OBJECT
public:
    explicit VersionRow(QWidget *parent = nullptr) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground); }
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
};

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
    QMenu *menu() const { return m_menu; }
    void openMenu();
    // Runs a chosen entry.
    QCoro::Task<void> handleMenu(int value);

protected:
    void mousePressEvent(QMouseEvent *e) override;

    // Restores the latest cloud backup and reloads the stores; false on any failure.
    static QCoro::Task<bool> restoreBackupCore();

private:
    QWidgetAction *versionEntry(const QColor &ink);
    QCoro::Task<void> restoreChatHistory();
    QCoro::Task<void> clearChatHistory();
    QCoro::Task<void> logout();

    LetterAvatar *m_avatar;
    QLabel *m_name;
    QMenu *m_menu = nullptr;
};
