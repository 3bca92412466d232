#pragma once
// The scrolling column of the moments pages, painted: the space under the collapsing
// header, the notice banner (feed only), the first-load spinner, the error line or the
// empty state, one card per moment (laid out as it scrolls into view), and the footer.
// Pulling past the top asks for a refresh.
#include "features/moments/moment_card.h"
#include "features/moments/moments_controller.h"
#include "widgets/shared_element_flight.h"
#include "widgets/touch_list_view.h"

#include <QCache>
#include <QElapsedTimer>
#include <QTimer>

class CollapsingCoverHeader;

class MomentsListView : public TouchListView
{
    Q_OBJECT
public:
    enum class RowKind { Header, Banner, Loading, Error, Empty, Card, Footer };

    struct Options {
        bool banner = false;       // the unread-notices banner
        bool emptyPublish = false; // "去发一条" on the empty state
        MomentCardOptions card;
    };

    MomentsListView(MomentsController *controller, CollapsingCoverHeader *header, Options options, QWidget *parent = nullptr);

    // Re-reads the controller's state.
    void refreshRows();
    void setUnread(int unread);

    int rows() const { return int(m_rows.size()); }
    RowKind kindOf(int row) const { return m_rows.value(row).kind; }
    int rowOfMoment(qint64 id) const;
    int firstCardRow() const;
    // The card's layout at the current width (tests).
    const MomentCardLayout *cardLayout(int row);
    // The texts the state and footer rows show now (tests).
    QString stateText() const;
    QString footerText() const;
    QString bannerText() const;
    // A tap on a row at a point in the row (tests drive the list by it).
    void tapRow(int row, const QPoint &local) { rowTapped(row, local); }

signals:
    void bannerTapped();
    void errorTapped();
    void publishTapped();
    void avatarTapped();
    void userTapped(qint64 userId, const QString &name);
    void likeTapped(qint64 id);
    void commentTapped(qint64 id, std::optional<CommentMock> replyTo);
    void deleteTapped(qint64 id);
    void imageTapped(MomentRef moment, int index);
    void videoTapped(MomentRef moment);

protected:
    int rowCount() const override { return int(m_rows.size()); }
    QString rowKey(int row) const override;
    QString rowPlaceKey(int row) const override;
    int measureRow(int row, int width) override;
    void paintRowContent(QPainter &p, int row, const QRect &rect) override;
    void rowTapped(int row, const QPoint &local) override;
    // The card's like and comment buttons name themselves ("赞", "评论") on hover.
    bool viewportEvent(QEvent *event) override;
    // Back on screen: a moment shared with another page (a like or comment there) is
    // measured again, so its card is not cut to its old height.
    void showEvent(QShowEvent *event) override;

public:
    // The tooltip at a viewport position: "赞" or "评论" over a card's buttons, else empty.
    QString toolTipAt(const QPoint &pos);

private:
    struct Row {
        RowKind kind = RowKind::Card;
        int moment = -1;
    };
    void checkPaging();
    // The on-screen grid cell carrying `tag`, for the viewer's flight.
    std::optional<SharedElementSpot> imageSpot(const QString &tag);
    void paintSpinner(QPainter &p, const QPoint &centre, int radius) const;
    QRect bannerPill(int width) const;
    QRect emptyButton(const QRect &rect) const;

    MomentsController *m_c;
    CollapsingCoverHeader *m_header;
    Options m_options;
    QVector<Row> m_rows;
    int m_unread = 0;
    std::weak_ptr<MomentMock> m_lastTapped;
    QCache<QString, MomentCardLayout> m_layouts{256};
    QTimer m_spin;
    QElapsedTimer m_clock;
};
