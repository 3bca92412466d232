#pragma once
// What the moments feed and one user's moments page share: the collapsing cover header over
// the painted list, and one MomentsController behind both. The pages set what differs.
#include "features/moments/moments_controller.h"
#include "features/moments/moments_list_view.h"

#include <QWidget>

class CollapsingCoverHeader;

class MomentsListPage : public QWidget
{
    Q_OBJECT
public:
    MomentsController *controller() const { return m_controller; }
    MomentsListView *list() const { return m_list; }
    CollapsingCoverHeader *header() const { return m_header; }

    struct Setup {
        MomentsController::Config controller;
        MomentsListView::Options list;
        QString title;
        bool coverClickable = true;
        bool avatarClickable = true;
    };

protected:
    MomentsListPage(const Setup &setup, QWidget *parent);

    // A tap on a user of a card (the feed opens the user's page).
    virtual void openUser(qint64 userId, const QString &name) { Q_UNUSED(userId); Q_UNUSED(name); }

    void resizeEvent(QResizeEvent *e) override;
    // Drags and wheel turns that start on the header scroll the list under it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutHeader();
    QCoro::Task<void> pullRefresh();

    MomentsController *m_controller;
    CollapsingCoverHeader *m_header;
    MomentsListView *m_list;
    struct HeaderDrag {
        bool pressed = false;
        bool dragging = false;
        QPoint start; // in the list's viewport
    } m_drag;
};
