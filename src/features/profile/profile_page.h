#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>

class LetterAvatar;
class MobileButton;
class Pressable;
class QLabel;

// The profile tab (我的): the user's avatar, name and login name, six entries (个人资料,
// 我的动态, 消息通知, 隐私设置, 通用设置, 关于我们) and 退出登录. It follows AuthStore.
class ProfilePage : public QWidget
{
    Q_OBJECT
public:
    explicit ProfilePage(QWidget *parent = nullptr);

    Pressable *header() const { return m_header; }
    // The entry row titled `title`, or null.
    Pressable *entry(const QString &title) const;
    MobileButton *logoutButton() const { return m_logout; }
    LetterAvatar *avatar() const { return m_avatar; }
    QString shownName() const;
    QString shownId() const;

private:
    void refresh();
    void open(QWidget *page);
    QCoro::Task<void> logout();

    Pressable *m_header = nullptr;
    LetterAvatar *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_id = nullptr;
    MobileButton *m_logout = nullptr;
    bool m_leaving = false;
};
