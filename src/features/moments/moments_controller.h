#pragma once
// The state and actions the moments feed and one user's moments page share: the list of
// moments (records shared with the page that opened a page), paging by cursor, likes,
// comments, deleting, publishing and the cover. Every action is keyed by the moment's id
// and looks the moment up again after each await, so a refresh or a publish meanwhile never
// sends it to another moment; a moment gone meanwhile is left alone.
#include "features/moments/models/moments_models.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>

class QWidget;

using MomentRef = std::shared_ptr<MomentMock>;

// An avatar text as the moments pages draw it: a web address, or empty (the letter disc)
// for a server path that resolves to the default picture.
QString momentAvatarUrl(const QString &avatar);

class MomentsController : public QObject
{
    Q_OBJECT
public:
    enum class Source { Feed, User };
    struct Config {
        Source source = Source::Feed;
        qint64 userId = 0;          // whose moments (Source::User)
        bool loadCover = true;      // the cover endpoint has no user: the feed and the mine form
        bool emptyIsError = false;  // a page request without an answer shows the error line
        bool publishReloads = false; // after publishing, the first page replaces the list
        QString deleteText;         // the delete confirmation's content
    };

    // `page` is the view the actions speak through (dialogs, toasts) and whose closing ends
    // them; the controller is its child.
    MomentsController(Config config, QWidget *page);

    static constexpr int kPageSize = 20;
    // After a next page failed, paging waits for the user's next scroll at least this long after.
    static constexpr int kRetryPauseMs = 1000;

    const QList<MomentRef> &moments() const { return m_moments; }
    void setMoments(QList<MomentRef> moments);
    QString cover() const { return m_cover; }
    bool isLoading() const { return m_loading; }
    bool hasMore() const { return m_hasMore; }
    bool isInitialLoading() const { return m_initialLoading; }
    bool isLoadingMore() const { return m_loadingMore; }
    std::optional<QString> error() const { return m_error; }
    std::optional<QString> nextCursor() const { return m_cursor; }
    bool isLikeInFlight(qint64 id) const { return m_likeInFlight.contains(id); }
    MomentRef find(qint64 id) const;
    int indexOf(qint64 id) const;

    QCoro::Task<void> initLoad();
    QCoro::Task<void> loadFeed(bool refresh);
    // Cards near the end were shown: queues a next-page check after this frame.
    void scheduleLoadMore();
    // The user scrolled: after a failed next page, paging may try again (at most once per
    // scroll, and only a second after the failure).
    void userScrolled();

    QCoro::Task<void> toggleLike(qint64 id);
    // Opens the comment sheet for the moment; `replyTo` makes it a reply.
    QCoro::Task<void> openCommentInput(qint64 id, std::optional<CommentMock> replyTo = {});
    // The comment step after the sheet: the text as typed (trimmed here), sent when the
    // moment is still listed.
    QCoro::Task<void> sendComment(qint64 id, QString text, std::optional<CommentMock> replyTo);
    QCoro::Task<void> deleteMoment(qint64 id);
    // Pushes the publishing page and puts its result at the top.
    QCoro::Task<void> openPublish();
    // The publishing page's result map, put at the top ("刚刚").
    void insertPublished(const QVariantMap &result);
    QCoro::Task<void> changeCover();
    // The cover step after the picker (tests drive it with a file).
    QCoro::Task<void> uploadCover(QString file);

signals:
    void changed();

private:
    bool open() const;
    void apply(const std::shared_ptr<MomentMock> &m, bool like, qint64 uid, const QString &nickname);

    Config m_config;
    QPointer<QWidget> m_page;
    QList<MomentRef> m_moments;
    QString m_cover;
    std::optional<QString> m_cursor;
    bool m_loading = false;
    bool m_hasMore = true;
    bool m_initialLoading = true;
    bool m_loadingMore = false;
    bool m_checkQueued = false;
    bool m_firstPageRead = false;
    std::optional<QString> m_error;
    QSet<qint64> m_likeInFlight;
    // A failed next page: paging waits for a scroll at least kRetryPauseMs later.
    bool m_pagingPaused = false;
    QElapsedTimer m_pausedSince;
};
