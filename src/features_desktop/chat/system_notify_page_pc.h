#pragma once
#include "features_desktop/chat/system_notice_card.h"
#include "widgets/ring_spin.h"
#include "widgets/virtual_list_view.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

class QLabel;
class QStackedLayout;
class Spinner;
class SystemNoticeFeed;

// The painted cards of the notice list, newest first, with the paging row at the end.
class SystemNoticeListView : public VirtualListView, private VirtualListDelegate
{
    Q_OBJECT
public:
    SystemNoticeListView(SystemNoticeFeed *feed, QWidget *parent = nullptr);

    // The card of item `i` at the current width (built when needed).
    SystemNoticeCard *card(int i);
    // Rows: one per notice, then the paging row.
    static constexpr int FooterSpinnerHeight = 10 + 18 + 6;
    static constexpr int FooterIdleHeight = 10 + 6;
    static constexpr int FooterEndHeight = 8;
    static constexpr int ListBottom = 14;
    QString selectedText() const;
    void refresh();

signals:
    void linkActivated(const QString &url);
    void imageActivated(int item, int cell);
    // "显示全部" under a long content: its whole text.
    void showAllActivated(const QString &content);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    int rowCount() const override;
    QString rowKey(int row) const override;
    QString rowPlaceKey(int row) const override;
    int measureRow(int row, int width) override;
    void paintRow(QPainter &painter, int row, const QRect &rect) override;
    bool rowMouseEvent(int row, QMouseEvent *event, const QPoint &local) override;
    void rowPressAborted(int row) override;
    Qt::CursorShape rowCursor(int row, const QPoint &local) override;
    void paintFooter(QPainter &p, const QRect &rect);
    void onThumbnail(const QString &url);

    SystemNoticeFeed *m_feed;
    QHash<QString, std::shared_ptr<SystemNoticeCard>> m_cards; // by message id, at m_cardWidth
    int m_cardWidth = -1;
    struct Selection
    {
        QString msgId;
        int anchor = 0;
        int cursor = 0;
    } m_sel;
    bool m_dragging = false;
    bool m_dragMoved = false;
    QString m_pressMsgId;
    SystemNoticeCard::Hit m_pressHit;
    RingSpin *m_spin; // turns the loading rings while any is on screen
};

// The system notices of one conversation as the body of a desktop popup: cards newest
// first, older pages as the list nears its end, arrivals merged at the top. Opening it
// clears the conversation's unread count.
class SystemNotifyPagePC : public QWidget
{
    Q_OBJECT
public:
    explicit SystemNotifyPagePC(qint64 convId, QWidget *parent = nullptr);
    ~SystemNotifyPagePC() override;
    qint64 convId() const { return m_convId; }

    SystemNoticeFeed *feed() const { return m_feed; }
    SystemNoticeListView *list() const { return m_list; }
    // What shows: "loading", "empty", "failed" or "list".
    QString stateName() const;
    QString snackText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshState();
    void openUrl(const QString &url);
    void openImage(int item, int cell);
    void showSnack(const QString &text);

    qint64 m_convId;
    SystemNoticeFeed *m_feed;
    QStackedLayout *m_stack;
    QWidget *m_loading;
    QLabel *m_empty;
    QLabel *m_failed;
    SystemNoticeListView *m_list;
    QLabel *m_snack;
    QTimer m_snackTimer;
};
