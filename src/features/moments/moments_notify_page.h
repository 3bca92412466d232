#pragma once
// The notices about the user's moments ("消息"): pages of 20 by cursor, pull to refresh, one
// tile per notice as the server words it. Opening it loads the first page and then marks
// every notice read on the server, whatever the load gave.
#include "features/moments/models/moment_notify_item.h"
#include "widgets/touch_list_view.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

class MobileAppBar;

struct NoticeTile;

class MomentsNotifyList : public TouchListView
{
    Q_OBJECT
public:
    enum class RowKind { Notice, Status, Last };
    explicit MomentsNotifyList(QWidget *parent = nullptr);

    struct State {
        const QList<MomentNotifyItem> *notices = nullptr;
        std::optional<QString> error;
        bool loading = false;
        bool loadingMore = false;
        bool moreExpected = true;
    };
    void setState(const State &state);
    RowKind kindOf(int row) const;
    QString statusText() const; // the empty list's row: the error, "加载中...", or "暂无消息"
    QString lastRowText() const; // "", "spinner" or "没有更多了"

signals:
    void lastRowShown();
    void statusTapped();

protected:
    int rowCount() const override;
    QString rowKey(int row) const override;
    QString rowPlaceKey(int row) const override;
    int measureRow(int row, int width) override;
    void paintRowContent(QPainter &p, int row, const QRect &rect) override;
    void rowTapped(int row, const QPoint &local) override;

private:
    void checkLast();
    std::shared_ptr<NoticeTile> tileFor(int row, int width);
    State m_state;
    // The notices as drawn, by row key and width.
    QHash<QString, std::shared_ptr<NoticeTile>> m_tiles;
    QTimer m_spin;
    QElapsedTimer m_clock;
};

class MomentsNotifyPage : public QWidget
{
    Q_OBJECT
public:
    explicit MomentsNotifyPage(QWidget *parent = nullptr);

    static constexpr int kRetryPauseMs = 1000;

    MomentsNotifyList *list() const { return m_list; }
    const QList<MomentNotifyItem> &notices() const { return m_notices; }
    bool isLoading() const { return m_loading; }
    bool moreExpected() const { return m_moreExpected; }
    std::optional<QString> error() const { return m_error; }

    // A first-page load (pull, a tap on the error) or a next page.
    QCoro::Task<void> load(bool nextPage);
    void scheduleLoadMore();

private:
    QCoro::Task<void> init();
    QCoro::Task<void> pullRefresh();
    void sync();

    MobileAppBar *m_bar;
    MomentsNotifyList *m_list;
    QList<MomentNotifyItem> m_notices;
    std::optional<QString> m_cursor;
    bool m_loading = false;
    bool m_loadingMore = false;
    bool m_moreExpected = true;
    std::optional<QString> m_error;
    bool m_checkQueued = false;
    // After a failed next page, paging waits for a scroll at least a second later (or a pull).
    bool m_pagingPaused = false;
    QElapsedTimer m_pausedSince;
};
