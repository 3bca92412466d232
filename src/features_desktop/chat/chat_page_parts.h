#pragma once
#include <QWidget>

class LetterAvatar;
class QLabel;
class QToolButton;

// The chat pane's header: avatar, title (selectable), subtitle and the more button.
class DesktopChatAppBar : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopChatAppBar(QWidget *parent = nullptr);
    void setValues(const QString &title, const QString &subtitle, const QString &avatar);
    QString title() const;
    QString subtitle() const;

signals:
    void moreClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void elideTitle();

    LetterAvatar *m_avatar;
    QLabel *m_title;
    QString m_fullTitle;
    QLabel *m_subtitle;
    QToolButton *m_more;
};

// The round to-bottom button with its count badge.
class ToBottomButton : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Diameter = 42;
    // Gap between the circle and the right and bottom edges of the message area.
    static constexpr int kEdgeGap = 16;
    explicit ToBottomButton(QWidget *parent = nullptr);
    // The circle within the widget (the rest is room for the badge and the shadow).
    static QRect circleRect() { return QRect(2, 8, Diameter, Diameter); }
    void setBadge(const QString &text);
    QString badge() const { return m_badge; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void paintButton(QPainter &p) const;
    QString m_badge;
    bool m_hovered = false;
    bool m_pressed = false;
};

// While files are dragged over the pane: a light veil with a white pill, "松开鼠标发送".
// It takes no pointer input.
class DropHint : public QWidget
{
    Q_OBJECT
public:
    explicit DropHint(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};
