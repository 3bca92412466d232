/*
 * Joins a scrolling list of moments, a cover header that floats over it and the controller that
 * loads and changes the data. Taps leave the list as signals and become controller calls or opened
 * pages; the controller answers with changed(), on which the header takes the cover and the list
 * rebuilds its rows. Because the header covers the top of the list, an event filter hands wheel
 * turns and drags that begin there to the list, while plain clicks stay with the header.
 */
#include "features/moments/moments_list_page.h"

#include "features/moments/moment_media_views.h"
#include "widgets/app_navigator.h"
#include "widgets/collapsing_cover_header.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QResizeEvent>

MomentsListPage::MomentsListPage(const Setup &setup, QWidget *parent)
    : QWidget(parent), m_controller(new MomentsController(setup.controller, this)), m_header(new CollapsingCoverHeader(this))
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::color(Theme::kPageBackground));
    setPalette(pal);
    m_header->setTitle(setup.title);
    m_header->setCoverClickable(setup.coverClickable);
    m_header->setAvatarClickable(setup.avatarClickable);
    // The list reads the controller while building its first rows, so the controller must exist by
    // now. As the later sibling it would cover the header without the raise() that follows.
    m_list = new MomentsListView(m_controller, m_header, setup.list, this);
    m_header->raise();
    m_header->installEventFilter(this);

    // A back click is ignored when this page is outside a navigator or is not its current page.
    connect(m_header, &CollapsingCoverHeader::backClicked, this, [this] {
        if (AppNavigator *nav = AppNavigator::of(this); nav && nav->currentPage() == this)
            nav->userBack();
    });
    connect(m_header, &CollapsingCoverHeader::coverClicked, m_controller, [this] { m_controller->changeCover(); });
    connect(m_controller, &MomentsController::changed, this, [this] {
        m_header->setCover(m_controller->cover());
        m_list->refreshRows();
    });
    MomentsController *c = m_controller;
    connect(m_list, &MomentsListView::likeTapped, c, [c](qint64 id) { c->toggleLike(id); });
    connect(m_list, &MomentsListView::commentTapped, c,
            [c](qint64 id, std::optional<CommentMock> replyTo) { c->openCommentInput(id, std::move(replyTo)); });
    connect(m_list, &MomentsListView::deleteTapped, c, [c](qint64 id) { c->deleteMoment(id); });
    connect(m_list, &MomentsListView::errorTapped, c, [c] { c->loadFeed(true); });
    connect(m_list, &MomentsListView::userTapped, this, [this](qint64 uid, const QString &name) { openUser(uid, name); });
    const bool userPage = setup.list.card.userPagePrefix;
    const qint64 myUid = setup.list.card.myUid;
    connect(m_list, &MomentsListView::imageTapped, this, [this, userPage, myUid](MomentRef m, int index) {
        MomentsImagePreviewPage::open(this, m->images, index, MomentCardLayout::tagPrefix(*m, userPage),
                                      MomentCardLayout::trustOf(*m, myUid));
    });
    connect(m_list, &MomentsListView::videoTapped, this, [this, myUid](MomentRef m) {
        if (m->video)
            MomentVideoTile::open(this, m->video->trimmed(), MomentCardLayout::trustOf(*m, myUid));
    });
    connect(m_list, &TouchListView::refreshRequested, this, [this] { pullRefresh(); });
    if (PullToRefresh *pull = m_list->pullToRefresh())
        connect(pull, &PullToRefresh::moved, this, &MomentsListPage::layoutHeader);
}

// The page may be destroyed during the await, so self is tested before a member is touched.
QCoro::Task<void> MomentsListPage::pullRefresh()
{
    QPointer<MomentsListPage> self(this);
    co_await m_controller->loadFeed(true);
    if (self && m_list->pullToRefresh())
        m_list->pullToRefresh()->setRefreshing(false);
}

void MomentsListPage::layoutHeader()
{
    // The header moves down with a pull, uncovering the refresh spinner above it.
    const int pulled = m_list->pullToRefresh() ? int(m_list->pullToRefresh()->distance()) : 0;
    m_header->setGeometry(0, pulled, width(), m_header->currentHeight());
}

void MomentsListPage::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    m_list->setGeometry(rect());
    layoutHeader();
}

bool MomentsListPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_header)
        return QWidget::eventFilter(watched, event);
    // Goes through the page, the common ancestor, into viewport coordinates. The header itself
    // moves during a pull, so positions relative to it would shift under a still pointer.
    const auto toList = [this](const QPointF &pos) {
        return m_list->viewport()->mapFrom(this, m_header->mapTo(this, pos.toPoint()));
    };
    switch (event->type()) {
    case QEvent::Wheel:
        QApplication::sendEvent(m_list->viewport(), event);
        return true;
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton)
            m_drag = {true, false, toList(e->position())};
        // Not consumed: until the slop is passed this may still become a click on the header.
        return false;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (!m_drag.pressed)
            return false;
        const QPoint at = toList(e->position());
        // Both axes are added, so 3 right and 4 down count as 7. Past the slop the header drops
        // its press, and the list gets the original press point, so the distance already covered
        // is part of the drag.
        if (!m_drag.dragging && (at - m_drag.start).manhattanLength() > TouchListView::kSlopPx) {
            m_drag.dragging = true;
            m_header->cancelPress();
            m_list->touchPress(m_drag.start);
        }
        if (m_drag.dragging)
            m_list->touchMove(at);
        return m_drag.dragging;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        const bool dragging = m_drag.dragging;
        if (dragging)
            m_list->touchRelease(toList(e->position()));
        // The flag was copied first because this reset wipes it. A release without a drag goes on
        // to the header and can finish a click there.
        m_drag = {};
        return dragging;
    }
    default:
        return false;
    }
}
