#pragma once
#include "widgets/virtual_list_view.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

// The painted friend rows of a member picker, under letter headers: only the rows in view
// are drawn, so thousands of friends cost nothing to show, filter or tick. A press on a row
// asks for it to be toggled; the owner keeps the selection and tells the list what changed.
class FriendPickerList : public VirtualListView, private VirtualListDelegate
{
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 28;
    static constexpr int kRowHeight = 52;
    static constexpr int kRowSpacing = 4;

    struct Entry {
        qint64 uid = 0;
        QString name;
        QString avatar;
        QString letter; // the header it is filed under
    };

    explicit FriendPickerList(QWidget *parent = nullptr);
    ~FriendPickerList() override;

    // The rows shown, in order; a header goes above each run of one letter.
    void setEntries(QVector<Entry> entries);
    void setSelected(const QSet<qint64> &selected);
    // One friend's tick changed: only its row repaints.
    void setSelected(qint64 uid, bool on);
    // Offset of the letter's header, -1 when it has none.
    int letterOffset(const QString &letter) const;
    int entryCount() const { return int(m_entries.size()); }

signals:
    void toggleRequested(qint64 uid);

private:
    struct Row {
        int entry = -1; // -1: the header of `letter`
        QString letter;
    };
    int rowCount() const override { return int(m_rows.size()); }
    QString rowKey(int row) const override;
    int measureRow(int row, int width) override;
    void paintRow(QPainter &p, int row, const QRect &rect) override;
    bool rowMouseEvent(int row, QMouseEvent *event, const QPoint &local) override;
    Qt::CursorShape rowCursor(int row, const QPoint &local) override;

    QVector<Entry> m_entries;
    QVector<Row> m_rows;
    QHash<qint64, int> m_rowOfUid;
    QHash<QString, int> m_headerRow;
    QSet<qint64> m_selected;
};
