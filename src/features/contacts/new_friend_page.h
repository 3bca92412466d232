#pragma once
#include "utils/json.h"
#include "widgets/touch_list_view.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace mobile {

// The received friend requests as cards: "同意" on a pending one, "已同意" / "已取消" on
// answered ones; a card slides left for "删除". The list can be pulled down to reload.
class NewFriendRows : public TouchListView
{
    Q_OBJECT
public:
    static constexpr int kCardHeight = 76;
    explicit NewFriendRows(QWidget *parent = nullptr);

    void setRequests(QList<Json> requests);
    const QList<Json> &requests() const { return m_requests; }
    // The "同意" button of a card, in row coordinates (empty when it has none).
    QRect acceptRect(int row) const;

signals:
    void acceptTapped(int row);
    void deleteChosen(int row);

private:
    int rowCount() const override { return int(m_requests.size()); }
    QString rowKey(int row) const override;
    QString rowPlaceKey(int row) const override;
    int measureRow(int, int) override { return kCardHeight; }
    void paintRowContent(QPainter &p, int row, const QRect &rect) override;
    void rowTapped(int row, const QPoint &local) override;
    QList<SwipeAction> swipeActions(int row) const override;
    void swipeActionTriggered(int row, int) override { emit deleteChosen(row); }

    QList<Json> m_requests;
};

// The page "新的朋友": loads the received requests when it opens (which clears the contacts
// tab's red dot), accepts a pending one, deletes any with a swipe, reloads on a pull.
class NewFriendPage : public QWidget
{
    Q_OBJECT
public:
    explicit NewFriendPage(QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    const QList<Json> &requests() const { return m_requests; }
    NewFriendRows *rows() const { return m_rows; }
    QLabel *emptyLabel() const { return m_empty; }

    QCoro::Task<void> loadRequests(bool showLoading = true);
    QCoro::Task<void> accept(qint64 requestId);
    QCoro::Task<void> remove(qint64 requestId);

private:
    void show();

    bool m_loading = true;
    QList<Json> m_requests;
    QStackedWidget *m_stack;
    NewFriendRows *m_rows;
    QLabel *m_empty;
};

} // namespace mobile
