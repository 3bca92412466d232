#pragma once
// The attachment panel under the chat room's input: a grid of four tiles per row, each a
// 52 × 52 white rounded tile with a coloured icon and its label under it. The room adds
// its tiles in order.
#include "widgets/pressable.h"

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>

class QGridLayout;

namespace mobile {

// One tile; a tap is Pressable's click.
class AttachItem : public Pressable
{
    Q_OBJECT
public:
    AttachItem(const QPixmap &icon, const QString &label, QWidget *parent = nullptr);
    QString label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPixmap m_icon;
    QString m_label;
};

class AttachPanel : public QWidget
{
    Q_OBJECT
public:
    explicit AttachPanel(QWidget *parent = nullptr);
    AttachItem *addItem(const QPixmap &icon, const QString &label, std::function<void()> onTap);
    AttachItem *item(const QString &label) const;

private:
    QGridLayout *m_grid;
    QList<AttachItem *> m_items;
};

} // namespace mobile
