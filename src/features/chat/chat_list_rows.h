#pragma once
#include "core/models/conversation.h"
#include "widgets/chat_row_text.h"
#include "widgets/touch_list_view.h"

#include <QList>

namespace mobile {

// The painted rows of the mobile conversation list: 62 px each with a 1 px line between
// them from 70 px on; the system-notice conversation has its own style. Rows slide left to
// uncover pin, mute and delete. It holds a copy of what it shows; the page hands it a new
// one on each change.
class ChatListRows : public TouchListView
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 62;
    static constexpr int kLineLeft = 70;
    static constexpr int kRightColumn = 70;
    static constexpr int kAvatar = 48;
    static constexpr int kBadge = 20;

    enum Action { Pin = 0, Mute = 1, Delete = 2 };

    // What one row shows besides its conversation.
    struct Row
    {
        Conversation conv;
        QString title;   // the display name (a one-to-one peer's remark or name)
        QString avatar;  // the group's or the friend's avatar address
        QString preview; // already built and cut
        qint64 unread = 0;
        bool operator==(const Row &o) const;
    };

    explicit ChatListRows(QWidget *parent = nullptr);

    void setRows(QList<Row> rows, qint64 myUid);
    const QList<Row> &rows() const { return m_rows; }
    // The labels of a row's actions, in order.
    static QList<SwipeAction> actionsOf(const Conversation &c);
    // The runs of a row's second line: the read mark of an own one-to-one message, then the
    // preview split at its mention mark; a system row's text as stored.
    static QList<PreviewSegment> previewRuns(const Row &row, qint64 myUid);
    // The badge's colour: grey when muted, but the system row's stays red.
    static QColor badgeFill(const Conversation &c);

signals:
    void rowOpened(int row);
    void actionChosen(int row, int action);

private:
    // VirtualListDelegate
    int rowCount() const override { return int(m_rows.size()); }
    QString rowKey(int row) const override;
    QString rowPlaceKey(int row) const override { return QString::number(m_rows[row].conv.convId); }
    int measureRow(int row, int width) override;
    // TouchListView
    void paintRowContent(QPainter &p, int row, const QRect &rect) override;
    void rowTapped(int row, const QPoint &) override { emit rowOpened(row); }
    QList<SwipeAction> swipeActions(int row) const override { return actionsOf(m_rows[row].conv); }
    void swipeActionTriggered(int row, int action) override { emit actionChosen(row, action); }

    void paintAvatar(QPainter &p, const Row &row, const QRect &r);
    void paintTexts(QPainter &p, const Row &row, const QRect &body);

    QList<Row> m_rows;
    qint64 m_myUid = 0;
};

} // namespace mobile
