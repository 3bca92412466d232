#pragma once
#include "widgets/painted_row_list.h"

#include <QVector>

// Painted member rows of the group popups (the member list, the owner picker): an avatar,
// the name and an optional blue text at the right, thin dividers, light grey under the
// pointer. Only the rows in view are drawn, so large groups cost nothing.
class GroupMemberRows : public PaintedRowList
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
        QString trailing;   // blue, at the right end
        QString avatarName; // what the letter avatar is drawn from ("" = the name)
    };

    explicit GroupMemberRows(const Style &style, QWidget *parent = nullptr);
    ~GroupMemberRows() override;

    void setRows(QVector<Row> rows);
    const QVector<Row> &rows() const { return m_rows; }
    QColor targetBackground(int row) const override;

signals:
    void rowClicked(int index);

private:
    int rowCount() const override { return int(m_rows.size()); }
    QString rowKey(int) const override { return QStringLiteral("r"); }
    int measureRow(int, int) override { return m_style.height; }
    void paintRow(QPainter &p, int row, const QRect &rect) override;
    // Rows are named by their place; 0 names nothing.
    qint64 rowId(int row) const override { return row + 1; }
    void onRowClicked(int row) override { emit rowClicked(row); }

    Style m_style;
    QVector<Row> m_rows;
};
