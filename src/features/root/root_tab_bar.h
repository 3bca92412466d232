#pragma once
#include <QWidget>

// The tab shell's bottom bar: 消息, 通讯录, 发现 and 我的 in equal widths under a thin top
// border; the current tab in green, the others in grey. The messages tab carries the
// unread badge, the contacts tab the red dot of new friend requests.
class RootTabBar : public QWidget
{
    Q_OBJECT
public:
    explicit RootTabBar(QWidget *parent = nullptr);

    static constexpr int kHeight = 56;
    static constexpr int kCount = 4;

    void setCurrent(int index);
    int current() const { return m_current; }
    void setUnread(qint64 unread);
    qint64 unread() const { return m_unread; }
    void setRequestDot(bool on);
    bool requestDot() const { return m_dot; }

    // The badge of the messages tab: "" for none, the number up to 99, then "99+".
    static QString unreadText(qint64 unread);
    // Where item `index`'s 24 px icon stands, and its badge (for tests and painting).
    QRect iconRect(int index) const;
    QRect unreadBadgeRect() const;
    QRect dotRect() const;
    QRect itemRect(int index) const;

signals:
    void tapped(int index);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    int indexAt(const QPoint &pos) const;

    int m_current = 0;
    int m_pressed = -1;
    qint64 m_unread = 0;
    bool m_dot = false;
};
