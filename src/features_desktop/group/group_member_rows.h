#pragma once
#include "widgets/virtual_list_view.h"

#include <QVector>

// Painted member rows of the group popups (the member list, the owner picker): an avatar,
// the name and an optional blue text at the right, thin dividers, light grey under the
// pointer. Only the rows in view are drawn, so large groups cost nothing.
class GroupMemberRows : public VirtualListView, private VirtualListDelegate
{
    Q_OBJECT
public:
    struct Style {
        int height = 56;
        int avatar = 40;
        bool boldName = false;
        int dividerIndent = 72;
    };
    struct Row {
        QString name;
        QString avatar;
        QString trailing; // blue, at the right end
    };

    explicit GroupMemberRows(const Style &style, QWidget *parent = nullptr);
    ~GroupMemberRows() override;

    void setRows(QVector<Row> rows);
    const QVector<Row> &rows() const { return m_rows; }
    int hoveredRow() const { return m_hover; }

signals:
    void rowClicked(int index);

private:
    int rowCount() const override { return int(m_rows.size()); }
    QString rowKey(int) const override { return QStringLiteral("r"); }
    int measureRow(int, int) override { return m_style.height; }
    void paintRow(QPainter &p, int row, const QRect &rect) override;
    bool rowMouseEvent(int row, QMouseEvent *event, const QPoint &local) override;
    Qt::CursorShape rowCursor(int, const QPoint &) override { return Qt::PointingHandCursor; }
    void rowLeft(int row) override;

    Style m_style;
    QVector<Row> m_rows;
    int m_hover = -1;
    int m_pressed = -1;
};
