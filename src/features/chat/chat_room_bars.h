#pragma once
// The pieces around the mobile chat room's message list: the two-line title, the
// jump-to-bottom button, the multi-select bar and the bar of a group the user has left.
#include <QWidget>
#include <functional>

class QPushButton;

namespace mobile {

// The app bar's title: the name in bold (one line, cut with "…") followed by a grey muted
// bell when the conversation is muted, and under it a small grey "连接中…" while the link is
// not up. Peer text is isolated against direction overrides.
class RoomTitle : public QWidget
{
    Q_OBJECT
public:
    explicit RoomTitle(QWidget *parent = nullptr);
    void setValues(const QString &name, bool muted, bool connecting);
    QString name() const { return m_name; }
    bool muted() const { return m_muted; }
    bool connecting() const { return m_connecting; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_name;
    bool m_muted = false;
    bool m_connecting = false;
};

// A small white round button with a downward chevron; a red pill with the number of new
// messages (no upper cap) sits 4 px above its top-right corner while it is 1 or more.
class JumpToBottomButton : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Diameter = 40;
    explicit JumpToBottomButton(QWidget *parent = nullptr);
    void setCount(int count);
    int count() const { return m_count; }
    // The circle's rectangle inside the widget (the badge reaches above and beyond it).
    QRect circleRect() const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void paintButton(QPainter &p) const;
    int m_count = 0;
};

// Under the list while selecting: white with a thin top line, 56 px, three 90 px actions
// spread evenly (an icon over a small label): "转发", "删除", "取消".
class SelectionBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Height = 56;
    explicit SelectionBar(QWidget *parent = nullptr);
    QPushButton *forwardButton() const { return m_forward; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPushButton *m_forward;
    QPushButton *m_delete;
    QPushButton *m_cancel;
};

// 48 px with a centred grey "您已退出群聊": a user who left the group reads but cannot write.
class QuitBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Height = 48;
    explicit QuitBar(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace mobile
