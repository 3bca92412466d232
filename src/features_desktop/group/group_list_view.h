/*
 * Declares a painted list that knows its rows by group id, so the selection stays with a group
 * when its position changes. Rows come in through setRows and a click goes out as groupClicked.
 */
#pragma once
#include "utils/json.h"
#include "widgets/painted_row_list.h"

#include <QList>
#include <optional>

// The painted 56 px group rows of one tab of the groups page.
class GroupListView : public PaintedRowList
{
    Q_OBJECT
public:
    struct Row
    {
        qint64 groupId = 0;
        QString name;
        QString avatar;
    };

    explicit GroupListView(QWidget *parent = nullptr);
    ~GroupListView() override;

    void setRows(QList<Row> rows);
    void setSelectedId(std::optional<qint64> id);
    const QList<Row> &rows() const { return m_rows; }
    std::optional<qint64> selectedId() const { return m_selected; }
    QColor targetBackground(int row) const override;

signals:
    void groupClicked(qint64 groupId);

private:
    int rowCount() const override { return int(m_rows.size()); }
    QString rowKey(int row) const override;
    int measureRow(int row, int width) override;
    void paintRow(QPainter &p, int row, const QRect &rect) override;
    // Needs a valid index, as do rowKey and onRowClicked; targetBackground is the one that checks
    // its range.
    qint64 rowId(int row) const override { return m_rows[row].groupId; }
    void onRowClicked(int row) override { emit groupClicked(m_rows[row].groupId); }

    QList<Row> m_rows;
    // Empty when nothing is selected. setRows leaves it alone, so it may name a group that has no
    // row at present.
    std::optional<qint64> m_selected;
};
