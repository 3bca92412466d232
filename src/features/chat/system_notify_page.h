#pragma once
// The notices of the system conversation on the mobile interface: cards oldest first under
// date labels ("今天", "昨天", "yyyy-MM-dd"), opened on the newest, older pages read when the
// list is scrolled to its top (the view stays on what it showed), arrivals appended.
// Opening it clears the conversation's unread count.
#include "widgets/ring_spin.h"
#include "widgets/virtual_list_view.h"

#include <QDateTime>
#include <QHash>
#include <QStackedLayout>
#include <QWidget>
#include <memory>

class QLabel;
class SystemNoticeCard;
class SystemNoticeFeed;

namespace mobile {

class SystemNoticeList : public VirtualListView, private VirtualListDelegate
{
    Q_OBJECT
public:
    static constexpr int DateRowHeight = 34;
    static constexpr int RunGap = 16; // after each date's cards
    static constexpr int LoadMoreTopPx = 40;

    explicit SystemNoticeList(SystemNoticeFeed *feed, QWidget *parent = nullptr);

    struct Row {
        bool date = false;
        QString label; // a date row's text
        int item = -1; // a card row's index in the feed (newest first)
        bool runEnd = false; // the last card under its date
        QString msgId; // a card row's notice
    };
    const QList<Row> &rows() const { return m_rows; }
    SystemNoticeCard *card(int row);
    void rebuild();
    // Where the loading tiles' rings stand now, in degrees.
    int spinAngle() const { return m_spin->angle(); }

signals:
    void linkActivated(const QString &url);
    void imageActivated(int item, int cell);
    // "显示全部" under a long content: its whole text.
    void showAllActivated(const QString &content);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int rowCount() const override { return int(m_rows.size()); }
    QString rowKey(int row) const override;
    int measureRow(int row, int width) override;
    void paintRow(QPainter &painter, int row, const QRect &rect) override;
    bool rowMouseEvent(int row, QMouseEvent *event, const QPoint &local) override;
    void rowPressAborted(int) override { m_pressKey.clear(); }
    Qt::CursorShape rowCursor(int row, const QPoint &local) override;

    SystemNoticeFeed *m_feed;
    QList<Row> m_rows;
    QHash<QString, std::shared_ptr<SystemNoticeCard>> m_cards; // by message id, at m_cardWidth
    int m_cardWidth = -1;
    QString m_pressKey;
    RingSpin *m_spin; // loading tiles turn while any is painted
};

class SystemNotifyPage : public QWidget
{
    Q_OBJECT
public:
    explicit SystemNotifyPage(qint64 convId, QWidget *parent = nullptr);
    ~SystemNotifyPage() override;

    qint64 convId() const { return m_convId; }
    SystemNoticeFeed *feed() const { return m_feed; }
    SystemNoticeList *list() const { return m_list; }
    // "loading", "empty" or "list".
    QString stateName() const;

    // "今天" after today's local midnight, "昨天" after the midnight before (today's midnight
    // itself is still yesterday), else "yyyy-MM-dd".
    static QString dateLabel(qint64 ms, const QDateTime &now = QDateTime::currentDateTime());

private:
    void refreshState();
    void openImage(int item, int cell);

    qint64 m_convId;
    SystemNoticeFeed *m_feed;
    QStackedLayout *m_stack;
    QWidget *m_loading;
    QLabel *m_empty;
    SystemNoticeList *m_list;
    bool m_shownOnce = false;
};

} // namespace mobile
