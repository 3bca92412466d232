/*
 * Keeps the list of moments and the cover behind a moments page, and carries out loading, paging,
 * likes, comments, deleting, publishing and cover changes. The operations are coroutines on the
 * page's thread; they change the list and emit changed() for the page to redraw. The controller is
 * a child of the page and may be gone after an await, so they hold a QPointer to it and test that
 * before touching members. Records are shared pointers and are looked up by id again where the
 * list may have been replaced meanwhile.
 */
#include "features/moments/moments_controller.h"

#include "core/api/api_client.h"
#include "core/api/moments_api.h"
#include "core/auth/auth_store.h"
#include "features/moments/moment_comment_sheet.h"
#include "features/moments/moments_publish_page.h"
#include "features/moments/oss/oss_upload_pure.h"
#include "platform/ui/open_file_dialog.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/server_save.h"
#include "widgets/snack_bar.h"
#include "widgets/top_toast.h"
#include "utils/background_pool.h"
#include "utils/private_dir.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent>
#include <exception>

namespace {

// The picked cover re-encoded as JPEG at quality 85 in `folder` (the client's own temporary
// folder); empty when the picture cannot be read. Runs on a worker.
QString reencodeCover(const QString &path, const QString &folder)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, so the re-encoded copy is upright by itself.
    reader.setAutoTransform(true);
    // The limit is in megabytes and static in Qt: it holds for all image readers of the process,
    // not just this one.
    reader.setAllocationLimit(300);
    const QSize size = reader.size();
    // Refuses by the announced size, before the pixels are decoded: 8192 × 8192 is exactly the
    // limit and passes, 10000 × 7000 does not. The 64-bit product cannot overflow. A format that
    // announces no size goes on to read().
    if (size.isValid() && qint64(size.width()) * size.height() > 64LL * 1024 * 1024)
        return QString();
    const QImage image = reader.read();
    if (image.isNull())
        return QString();
    if (folder.isEmpty())
        return QString();
    const QString out = QDir(folder).filePath(QStringLiteral("moment_cover_%1.jpg").arg(QDateTime::currentMSecsSinceEpoch()));
    return image.save(out, "JPEG", 85) ? out : QString();
}

// One page as read by the worker. No cursor means that there is no further page.
struct FeedPage {
    QList<MomentRef> moments;
    std::optional<QString> cursor;
};

// A page's "data": nothing when its list is no list or a moment in it is unreadable.
std::optional<FeedPage> readFeedPage(const Json &data)
{
    // Gives the reference below something to bind to when "list" is missing. A missing or null
    // list is an empty page; a list of another type makes the page unreadable.
    static const Json kNone;
    const auto listAt = data.find("list");
    const Json &list = listAt == data.end() ? kNone : *listAt;
    if (!list.is_null() && !list.is_array())
        return std::nullopt;
    FeedPage page;
    if (list.is_array()) {
        for (const Json &e : list) {
            // Entries that are no objects are skipped, whereas an object that fromMap rejects
            // discards the whole page.
            if (!e.is_object())
                continue;
            std::optional<MomentMock> m = MomentMock::fromMap(e);
            if (!m)
                return std::nullopt;
            page.moments.append(std::make_shared<MomentMock>(std::move(*m)));
        }
    }
    const Json next = data.value("nextCursor", Json());
    if (!next.is_null())
        page.cursor = json::text(next);
    return page;
}

} // namespace

// Gives an address only for avatars that resolve to the network; other kinds come back empty.
QString momentAvatarUrl(const QString &avatar)
{
    const AvatarSource src = ApiClient::resolveAvatar(avatar);
    return src.kind == AvatarSource::Kind::Network ? src.value : QString();
}

MomentsController::MomentsController(Config config, QWidget *page) : QObject(page), m_config(std::move(config)), m_page(page) {}

// Asked after awaits, before showing messages or changing the list: the controller can still exist
// when its page is no longer open.
bool MomentsController::open() const { return m_page && AppNavigator::isOpen(m_page); }

// Leaves the cursor and m_firstPageRead alone, so no next page is asked for until a refresh has
// read the first one.
void MomentsController::setMoments(QList<MomentRef> moments)
{
    m_moments = std::move(moments);
    emit changed();
}

MomentRef MomentsController::find(qint64 id) const
{
    const int i = indexOf(id);
    return i < 0 ? nullptr : m_moments[i];
}

// Id 0 marks a record that is not on the server yet and is never found. Likes, comments and
// deletion start from this lookup and so do nothing for such a record.
int MomentsController::indexOf(qint64 id) const
{
    if (id == 0)
        return -1;
    for (int i = 0; i < m_moments.size(); ++i)
        if (m_moments[i]->id == id)
            return i;
    return -1;
}

// Asks for the cover first and then for the feed, one after the other. A cover that is missing or
// empty leaves the present one, without a message.
QCoro::Task<void> MomentsController::initLoad()
{
    QPointer<MomentsController> self(this);
    m_initialLoading = m_moments.isEmpty();
    m_error.reset();
    emit changed();
    if (m_config.loadCover) {
        auto ask = MomentsApi::instance().getMyCover();
        const std::optional<QString> cover = co_await std::move(ask);
        if (!self)
            co_return;
        if (cover && !cover->isEmpty() && open()) {
            m_cover = *cover;
            emit changed();
        }
    }
    co_await loadFeed(true);
    if (!self || !open())
        co_return;
    m_initialLoading = false;
    emit changed();
}

// Reads the first page (`refresh`) or the one after m_cursor; only one load runs at a time. The
// reply is parsed on a worker and the result is applied here. A failed refresh keeps the old list.
QCoro::Task<void> MomentsController::loadFeed(bool refresh)
{
    // A next page follows a first page: the records handed over by the opening page have no
    // cursor of their own.
    if (m_loading || (!refresh && (!m_hasMore || !m_firstPageRead)))
        co_return;
    QPointer<MomentsController> self(this);
    m_loading = true;
    m_error.reset();
    if (refresh)
        m_initialLoading = m_moments.isEmpty();
    else
        m_loadingMore = true;
    emit changed();

    const QString cursor = refresh ? QString() : m_cursor.value_or(QString());
    std::optional<Json> data;
    // Tasks are held in locals before they are awaited (no temporaries live across the await).
    if (m_config.source == Source::Feed) {
        auto request = MomentsApi::instance().feed(cursor);
        data = co_await std::move(request);
    } else {
        auto request = MomentsApi::instance().userMoments(m_config.userId, cursor);
        data = co_await std::move(request);
    }
    if (!self)
        co_return;
    // Read on a worker: a page of thousands of comments is a long read, and the reply's
    // megabytes are freed there too.
    std::optional<FeedPage> page;
    if (data) {
        // The reply moves into the worker's closure and is cleared there, which is why the lambda
        // is mutable.
        QFuture<std::optional<FeedPage>> reading = QtConcurrent::run(backgroundPool(), [data = std::move(*data)]() mutable {
            std::optional<FeedPage> read = readFeedPage(data);
            data = Json();
            return read;
        });
        page = co_await reading;
        if (!self)
            co_return;
    }

    // Still tells whether the request succeeded: moving the value out leaves the optional engaged.
    bool failed = !data;
    std::optional<QString> error;
    if (!data) {
        // Sources without emptyIsError stay silent when the request fails; an unreadable page is
        // reported for both.
        if (m_config.emptyIsError)
            error = QStringLiteral("加载失败，请下拉重试");
    } else if (!page) {
        failed = true;
        error = QStringLiteral("加载失败，请下拉重试");
    } else if (open()) {
        m_cursor = page->cursor;
        if (refresh)
            m_moments.clear();
        m_moments += page->moments;
        // An empty page ends the paging even if it brings a cursor; otherwise the list could ask
        // on and on without growing.
        m_hasMore = m_cursor && !m_cursor->isEmpty() && !page->moments.isEmpty();
        m_firstPageRead = true;
    }
    if (!open())
        co_return;
    if (error)
        m_error = error;
    if (failed && !refresh) {
        // A next page that keeps failing is not asked for again on every frame: the user's
        // next scroll, a second on, tries again.
        m_pagingPaused = true;
        m_pausedSince.start();
    }
    m_loading = false;
    m_initialLoading = false;
    m_loadingMore = false;
    emit changed();
}

// May be called many times in a row: m_checkQueued folds the calls into one check, run from the
// event loop instead of inside the caller. The conditions are tested again there, as a refresh may
// have started in between.
void MomentsController::scheduleLoadMore()
{
    if (m_loading || m_loadingMore || !m_hasMore || !m_firstPageRead || m_pagingPaused || m_checkQueued)
        return;
    m_checkQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_checkQueued = false;
        if (open() && !m_loading && !m_loadingMore && m_hasMore && !m_pagingPaused)
            loadFeed(false);
    });
}

// Only lifts the pause, once kRetryPauseMs has passed since the failure; the next scheduleLoadMore
// starts the request.
void MomentsController::userScrolled()
{
    if (m_pagingPaused && m_pausedSince.isValid() && m_pausedSince.elapsed() >= kRetryPauseMs)
        m_pagingPaused = false;
}

// Changes flag, count and names together. The opposite call takes a like back: 5 becomes 6 and
// then 5 again, and the user's entry goes. The user is not listed twice, and the count does not
// fall below 0.
void MomentsController::apply(const std::shared_ptr<MomentMock> &m, bool like, qint64 uid, const QString &nickname)
{
    if (like) {
        m->likedByMe = true;
        m->likeCount += 1;
        const bool listed =
            std::any_of(m->likeUsers.cbegin(), m->likeUsers.cend(), [uid](const LikeUser &u) { return u.userId == uid; });
        if (!listed)
            m->likeUsers.append(LikeUser{uid, nickname});
    } else {
        m->likedByMe = false;
        m->likeCount = std::clamp<qint64>(m->likeCount - 1, 0, 999999);
        m->likeUsers.removeIf([uid](const LikeUser &u) { return u.userId == uid; });
    }
}

// Shows the new state before the server answers and reverses it on failure. While a request for
// this id is under way further taps are ignored, so two answers cannot cross.
QCoro::Task<void> MomentsController::toggleLike(qint64 id)
{
    // Holding the shared pointer keeps the record alive across the await, even if a refresh drops
    // it from the list.
    const MomentRef m = find(id);
    if (!m || m_likeInFlight.contains(id))
        co_return;
    QPointer<MomentsController> self(this);
    const AuthStore &auth = AuthStore::instance();
    const qint64 uid = auth.uid();
    const QString nickname = auth.nickname();
    m_likeInFlight.insert(id);
    const bool was = m->likedByMe;
    apply(m, !was, uid, nickname);
    emit changed();
    auto request = was ? MomentsApi::instance().unlike(id) : MomentsApi::instance().like(id);
    const bool ok = co_await std::move(request);
    if (!self)
        co_return;
    if (!ok && open()) {
        // `was` is the state before the tap, so this is the reverse of the call above.
        apply(m, was, uid, nickname);
        emit changed();
        SnackBar::show(m_page, QStringLiteral("操作失败，请重试"));
    }
    m_likeInFlight.remove(id);
}

// The sheet returns nothing when dismissed, and then nothing is sent. `replyTo` is taken by value,
// so it survives the awaits even if the comment's moment is replaced.
QCoro::Task<void> MomentsController::openCommentInput(qint64 id, std::optional<CommentMock> replyTo)
{
    QPointer<MomentsController> self(this);
    const QString replyName = replyTo ? replyTo->name : QString();
    auto sheet = MomentCommentSheet::ask(m_page, replyName, bool(replyTo));
    const std::optional<QString> text = co_await std::move(sheet);
    if (!self || !text || !open())
        co_return;
    co_await sendComment(id, *text, replyTo);
}

// Not shown in advance as a like is: the comment needs the id that the server gives it, so it is
// appended after the answer.
QCoro::Task<void> MomentsController::sendComment(qint64 id, QString text, std::optional<CommentMock> replyTo)
{
    text = text.trimmed();
    if (text.isEmpty() || !find(id))
        co_return;
    QPointer<MomentsController> self(this);
    const AuthStore &auth = AuthStore::instance();
    // Read before the request, so the comment carries the user who sent it.
    const qint64 uid = auth.uid();
    const QString nickname = auth.nickname();
    // A reply names both the user and the comment answered; a plain comment sends neither.
    const std::optional<qint64> replyUser = replyTo ? std::optional<qint64>(replyTo->userId) : std::nullopt;
    const std::optional<qint64> replyComment = replyTo ? std::optional<qint64>(replyTo->id) : std::nullopt;
    auto request = MomentsApi::instance().comment(id, text, replyUser, replyComment);
    const std::optional<qint64> commentId = co_await std::move(request);
    if (!self || !open())
        co_return;
    if (!commentId) {
        SnackBar::show(m_page, QStringLiteral("评论失败，请重试"));
        co_return;
    }
    // The list may have been refreshed meanwhile: the comment goes to the moment with that id.
    const MomentRef m = find(id);
    if (!m)
        co_return;
    CommentMock c;
    c.id = *commentId;
    c.userId = uid;
    c.name = nickname;
    c.text = text;
    if (replyTo) {
        c.replyToUserId = replyTo->userId;
        c.replyToName = replyTo->name;
    }
    m->comments.append(c);
    emit changed();
}

// Takes the moment out as soon as the user confirms and puts it back if the server refuses. The
// old position is limited to the present length: a moment taken from position 4 goes to the end of
// a list that now has two entries.
QCoro::Task<void> MomentsController::deleteMoment(qint64 id)
{
    if (!find(id))
        co_return;
    QPointer<MomentsController> self(this);
    auto ask = showConfirmDialog(m_page, QStringLiteral("删除动态"), m_config.deleteText, QStringLiteral("删除"), true);
    const std::optional<bool> answer = co_await std::move(ask);
    // Stops both for a dialog closed without an answer and for a "no".
    if (!self || answer != true || !open())
        co_return;
    // Looked up only after the dialog, because the list may have changed while it was open.
    const int at = indexOf(id);
    if (at < 0)
        co_return;
    const MomentRef m = m_moments.takeAt(at);
    emit changed();
    auto request = MomentsApi::instance().deleteMoment(id);
    const bool ok = co_await std::move(request);
    if (!self || !open())
        co_return;
    if (ok) {
        TopToast::show(m_page, QStringLiteral("已删除"));
        co_return;
    }
    // Back where it stood, unless a refresh brought it back already.
    if (indexOf(id) < 0)
        m_moments.insert(std::clamp(at, 0, int(m_moments.size())), m);
    emit changed();
    TopToast::show(m_page, QStringLiteral("删除失败，请重试"));
}

// An invalid result means that the page was left without publishing. Otherwise the new moment is
// shown at once, and with publishReloads the reload then replaces it with the server's record.
QCoro::Task<void> MomentsController::openPublish()
{
    QPointer<MomentsController> self(this);
    auto publish = AppNavigator::of(m_page)->pushForResult(new MomentsPublishPage);
    const QVariant result = co_await std::move(publish);
    if (!self || !open() || !result.isValid())
        co_return;
    insertPublished(result.toMap());
    if (m_config.publishReloads)
        co_await loadFeed(true);
}

// Builds the record from the publish page's result and the signed-in user, without asking the
// server. A result without an id also gives 0, so the record cannot be liked or deleted.
void MomentsController::insertPublished(const QVariantMap &result)
{
    const AuthStore &auth = AuthStore::instance();
    auto m = std::make_shared<MomentMock>();
    // The one-user page lists it as not yet on the server until its reload replaces it.
    m->id = m_config.publishReloads ? 0 : result.value(QStringLiteral("id")).toLongLong();
    m->userId = auth.uid();
    m->name = auth.nickname();
    m->avatarUrl = auth.avatar();
    m->content = result.value(QStringLiteral("text")).toString();
    m->images = result.value(QStringLiteral("images")).toStringList();
    const QVariant video = result.value(QStringLiteral("video"));
    // A blank address counts as no video, so the field stays unset.
    if (video.isValid() && !video.isNull() && !video.toString().trimmed().isEmpty())
        m->video = video.toString();
    m->timeMs = QDateTime::currentMSecsSinceEpoch();
    if (!m_config.publishReloads) {
        const QVariant v = result.value(QStringLiteral("visibility"));
        if (v.isValid() && !v.isNull())
            m->visibility = v.toString();
    }
    // The newest moment stands first.
    m_moments.prepend(m);
    emit changed();
}

// Pick a file, re-encode it on a worker, upload the copy, delete the copy. The picked file itself
// is only read.
QCoro::Task<void> MomentsController::changeCover()
{
    QPointer<MomentsController> self(this);
    auto pick = OpenFileDialog::instance().getOpenPath(m_page, QStringLiteral("更换封面"), OpenFileDialog::imageFilter());
    const QString picked = co_await std::move(pick);
    if (!self || picked.isEmpty() || !open())
        co_return;
    QFuture<QString> work = QtConcurrent::run(backgroundPool(), reencodeCover, picked, privatedir::temporary());
    const QString file = co_await work;
    // The copy is only for the upload: it goes whatever the outcome.
    if (!self || !open()) {
        // An empty name means that no copy was written, so there is nothing to delete.
        if (!file.isEmpty())
            QFile::remove(file);
        co_return;
    }
    if (file.isEmpty()) {
        TopToast::show(m_page, QStringLiteral("更换封面失败"));
        co_return;
    }
    co_await uploadCover(file);
    // Runs after the upload has ended, with or without success. It uses only the local name, so it
    // also works when the controller is gone by then.
    QFile::remove(file);
}

namespace {

// A free function that holds nothing of the controller, so it does not depend on the page staying
// open. It uploads first and then saves the returned address; each step has its own failure text,
// and a failed upload never reaches setCover.
QCoro::Task<serversave::Result> saveCover(QString file)
{
    const QString key = OssUploadPure::coverKey(QDateTime::currentMSecsSinceEpoch());
    auto upload = OssUploadPure::upload(file, key, QStringLiteral("image"));
    const std::optional<QString> url = co_await std::move(upload);
    if (!url)
        co_return serversave::Result::failed(QStringLiteral("封面上传失败"));
    auto save = MomentsApi::instance().setCover(*url);
    if (!co_await std::move(save))
        co_return serversave::Result::failed(QStringLiteral("封面保存失败"));
    co_return serversave::Result::done(*url);
}

} // namespace

// The shown cover changes only after the server has saved the new address; on failure the old one
// stays.
QCoro::Task<void> MomentsController::uploadCover(QString file)
{
    QPointer<MomentsController> self(this);
    if (open())
        TopToast::show(m_page, QStringLiteral("正在上传封面..."));
    auto saving = serversave::run(m_page, {QStringLiteral("朋友圈封面"), QStringLiteral("更换封面失败")}, saveCover(file));
    const std::optional<QVariant> saved = co_await std::move(saving);
    if (!saved || !self || !open())
        co_return;
    m_cover = saved->toString();
    emit changed();
    TopToast::show(m_page, QStringLiteral("封面已更新"));
}
