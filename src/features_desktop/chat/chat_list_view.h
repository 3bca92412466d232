#pragma once
#include "core/models/conversation.h"
#include "widgets/chat_row_text.h"
#include "widgets/painted_row_list.h"

#include <QColor>
#include <QList>
#include <optional>


// Sizes of one desktop conversation row.
namespace chatrow {

inline constexpr int kRowHeight = 56;
inline constexpr int kRuleHeight = 1;
inline constexpr int kStride = kRowHeight + kRuleHeight; // row i starts at i * kStride
// Current beats hovered beats pinned.
QColor background(bool current, bool hovered, bool pinned);

} // namespace chatrow

// The painted conversation rows of the chat list: 56 px each with a 1 px rule between
// them. It holds a copy of what it shows; the page hands it a new one on each change.
class ChatListView : public PaintedRowList
{
    Q_OBJECT
public:
    // Per conversation: its avatar address and unread count, and the name its letter
    // avatar is drawn from (the conversation's own when none is given).
    struct Row
    {
        Conversation conv;
        QString avatar;
        qint64 unread = 0;
        // What the row prints and draws its letter from, one source for both: a friend's
        // remark, else the name; a group's name ("" falls back to the conversation's).
        QString name;
        const QString &shownName() const { return name.isEmpty() ? conv.name : name; }
    };

    explicit ChatListView(QWidget *parent = nullptr);
    ~ChatListView() override;

    void setRows(QList<Row> rows, qint64 currentConvId, qint64 myUid);
    const QList<Row> &rows() const { return m_rows; }
    // The title row `row` prints.
    QString titleOf(int row) const;
    static QString titleFor(const Row &row);
    // The background the row is heading to (its colour change runs over 120 ms).
    QColor targetBackground(int row) const override;

signals:
    void rowClicked(int row);
    // A secondary press; `globalPos` is where it happened.
    void rowContextRequested(int row, QPoint globalPos);

private:
    // VirtualListDelegate
    int rowCount() const override { return int(m_rows.size()); }
    QString rowKey(int row) const override;
    int measureRow(int row, int width) override;
    void paintRow(QPainter &p, int row, const QRect &rect) override;
    // PaintedRowList
    qint64 rowId(int row) const override { return m_rows[row].conv.convId; }
    void onRowClicked(int row) override { emit rowClicked(row); }
    void onRowRightPressed(int row, QPoint globalPos) override { emit rowContextRequested(row, globalPos); }

    void paintAvatar(QPainter &p, const Row &row, const QRect &r);
    void paintTexts(QPainter &p, const Row &row, const QRect &r);

    QList<Row> m_rows;
    qint64 m_current = 0;
    qint64 m_myUid = 0;
};
