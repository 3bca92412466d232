#pragma once
#include "widgets/pressable.h"

#include <QPixmap>
#include <QString>

namespace mobile {

// An entry row of the contacts tab: a coloured icon tile, the title, and at the right a
// red dot or a red pill with a count.
class ContactEntry : public Pressable
{
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    ContactEntry(const QString &title, const QColor &tile, const QPixmap &icon, QWidget *parent = nullptr);

    void setDot(bool on);
    bool hasDot() const { return m_dot; }
    // "" shows no pill.
    void setBadge(const QString &text);
    QString badge() const { return m_badge; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QString m_title;
    QColor m_tile;
    QPixmap m_icon;
    bool m_dot = false;
    QString m_badge;
};

// The two tabs of the contacts page, "好友" and "群聊", the selected one green and underlined.
class ContactTabBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    explicit ContactTabBar(QWidget *parent = nullptr);
    int current() const { return m_current; }
    void setCurrent(int tab);

signals:
    void tabChosen(int tab);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    int m_current = 0;
};

} // namespace mobile
