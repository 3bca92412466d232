#pragma once
#include <QLabel>
#include <QWidget>

class ProfileMenu;

// The red unread pill of the chats item: nothing below 1, the number up to 99, then "99+".
class UnreadBadge : public QLabel
{
    Q_OBJECT
public:
    explicit UnreadBadge(QWidget *parent = nullptr);
    void setCount(int count);
    int count() const { return m_count; }
    static QString textFor(int count);

private:
    int m_count = -1;
};

// The dark pill over the user's avatar while the link is not up.
class ConnectionBadge : public QWidget
{
    Q_OBJECT
public:
    explicit ConnectionBadge(QWidget *parent = nullptr);
    void setState(bool connecting, bool connected);
    // "连接中", "离线", or empty when nothing is shown.
    QString text() const;

private:
    QLabel *m_icon;
    QLabel *m_text;
    bool m_connecting = false;
    bool m_connected = true;
};

// One item of the rail: a tab icon, faintly tinted under the mouse.
class NavItem : public QWidget
{
    Q_OBJECT
public:
    NavItem(int tab, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    int tab() const { return m_tab; }

signals:
    void clicked(int tab);
    void doubleClicked(int tab);

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    int m_tab;
    bool m_selected = false;
    bool m_hover = false;
};

// The 60 px navigation rail: chats, contacts and groups, then the profile block with the
// connection badge. A drag on the rail moves the window.
class DesktopNavRail : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopNavRail(QWidget *parent = nullptr);

    void setSelected(int tab);
    NavItem *item(int tab) const { return m_items[tab]; }
    UnreadBadge *unreadBadge() const { return m_unread; }
    ConnectionBadge *connectionBadge() const { return m_connection; }
    ProfileMenu *profileMenu() const { return m_profile; }
    // Re-seats the badges after their text changed.
    void placeBadges();

signals:
    void tabClicked(int tab);
    void chatsDoubleClicked();

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    NavItem *m_items[3];
    UnreadBadge *m_unread;
    ConnectionBadge *m_connection;
    ProfileMenu *m_profile;
};
