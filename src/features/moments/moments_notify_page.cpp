/*
 * Loads notices page by page and draws them in a virtual list from cached text layouts. The page
 * owns the notices, the cursor and the loading flags; sync() hands them to the list, which keeps a
 * pointer to the page's notices rather than a copy, so a change to them has to be followed by
 * sync(). The list reports back through signals when its last row is visible or its error row is
 * tapped, and the page answers by calling load(), which runs one request at a time. buildTile and
 * paintRowContent repeat the same fonts, gaps and paddings and have to be changed together.
 */
#include "features/moments/moments_notify_page.h"

#include "core/api/moments_api.h"
#include "core/store/avatar_names.h"
#include "core/store/friend_store.h"
#include "features/moments/moments_controller.h"
#include "widgets/app_navigator.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/pixel_font.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/spinner_arc.h"
#include "widgets/theme.h"
#include "utils/bidi.h"
#include "utils/shown_text.h"

#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

// A notice as drawn at one width: its texts cut to what the tile shows first (a comment of
// a megabyte is a page here), laid out once; a paint only draws.
struct NoticeTile {
    // The full row height, bottom padding included; measureRow returns it unchanged.
    int height = 0;
    QString name;
    QString action;
    QString time;
    std::unique_ptr<QTextLayout> comment; // none without a comment
    int commentHeight = 0;
    QString previewFirst, previewSecond; // two lines, the second elided
    int previewHeight = 0;
};

namespace {

constexpr int kAvatar = 44;
// Text starts at x = 72: margin 16, avatar 44, gap 12.
constexpr int kLeft = 16 + kAvatar + 12;
constexpr int kLastRow = 48;
constexpr int kStatusRow = 120;
const QColor kBlueGrey(0x45, 0x5A, 0x64);
const QColor kGrey(0x9E, 0x9E, 0x9E);
const QColor kLightGrey(0xBD, 0xBD, 0xBD);
const QColor kText(0x1F, 0x1F, 0x1F);

// Breaks the text into lines of the given width, stacked from y = 0, and reports their total
// height rounded up. A maxLines of 0 means no limit.
std::unique_ptr<QTextLayout> wrapped(const QString &text, const QFont &font, int width, int maxLines, int *height)
{
    auto l = std::make_unique<QTextLayout>(text, font);
    QTextOption o;
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    l->setTextOption(o);
    l->beginLayout();
    qreal h = 0;
    for (;;) {
        // Tested before createLine(), because that call already adds a line to the layout.
        if (maxLines > 0 && l->lineCount() == maxLines)
            break;
        QTextLine line = l->createLine();
        if (!line.isValid())
            break;
        // The width has to be set before the height is read, since it decides which text falls on
        // this line and where the next one begins.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, h));
        h += line.height();
    }
    l->endLayout();
    *height = int(std::ceil(h));
    return l;
}

std::shared_ptr<NoticeTile> buildTile(const MomentNotifyItem &n, int width)
{
    auto t = std::make_shared<NoticeTile>();
    // A 360 px row leaves 360 - 72 - 16 = 272 px for text. The floor of 40 keeps the layouts
    // workable in a very narrow list.
    const int w = std::max(40, width - kLeft - 16);
    if (n.commentText)
        t->comment = wrapped(showntext::bounded(*n.commentText, showntext::kBlock), pixelFont(14), w, 0, &t->commentHeight);
    // The preview: two lines, the second ending in an ellipsis.
    const QFont previewFont = pixelFont(13);
    const QFontMetrics pfm(previewFont);
    const QString preview = showntext::bounded(n.momentPreview);
    int firstH = 0;
    // Laid out just to learn where the first line breaks; the layout itself is dropped. If it
    // breaks after 18 characters, those become previewFirst and the rest is elided into
    // previewSecond. The 16 px are the grey box's side paddings.
    const auto first = wrapped(preview, previewFont, w - 16, 1, &firstH);
    const int cut = first->lineCount() ? first->lineAt(0).textLength() : 0;
    t->previewFirst = preview.left(cut);
    if (cut < preview.size())
        t->previewSecond = showntext::elided(pfm, preview.mid(cut), Qt::ElideRight, w - 16);
    // Counts one line even for an empty preview, so the grey box keeps its height.
    t->previewHeight = pfm.height() * (t->previewSecond.isEmpty() ? 1 : 2);
    // Name, action and time on the first line.
    const QFont small = pixelFont(12);
    t->time = n.timeText();
    const int timeW = QFontMetrics(small).horizontalAdvance(t->time);
    // The time is placed first and the name may take two thirds of what remains. With 272 px of
    // text and a 40 px time, room is 224, the name gets at most 149, and the action has at least
    // 224 - 155 = 69.
    const int room = std::max(0, w - timeW - 8);
    const QFontMetrics nfm(pixelFont(15, QFont::DemiBold));
    // The name the avatar is lettered and coloured by: a friend's remark.
    t->name = showntext::elided(nfm, avatarname::person(n.fromUid, n.fromName), Qt::ElideRight, room * 2 / 3);
    const int nameW = nfm.horizontalAdvance(t->name) + 6;
    t->action = showntext::elided(QFontMetrics(pixelFont(14)), n.action, Qt::ElideRight, std::max(0, room - nameW));
    const int top = 12 + QFontMetrics(pixelFont(15)).height() + 4;
    // Adds up the steps paintRowContent takes: the first line, the comment with a 6 px gap, and
    // the preview with 12 px of box padding. The max keeps a short notice from being lower than
    // its avatar, so a row is at least 56 + 12 = 68 px.
    t->height = std::max(12 + kAvatar, top + (t->comment ? t->commentHeight + 6 : 0) + t->previewHeight + 12) + 12;
    return t;
}

} // namespace

MomentsNotifyList::MomentsNotifyList(QWidget *parent) : TouchListView(0.0, parent)
{
    setObjectName(QStringLiteral("MomentsNotifyList"));
    setFrameShape(QFrame::NoFrame);
    setPullToRefresh(true);
    m_clock.start();
    m_spin.setInterval(50);
    // The tick just asks for a repaint. The arc is drawn from m_clock's elapsed time, so a late
    // tick does not slow the spinner down.
    connect(&m_spin, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, viewport(), qOverload<>(&QWidget::update));
    connect(this, &VirtualListView::visibleRowsChanged, this, &MomentsNotifyList::checkLast);
    // A remark set or changed renames the notices of that friend.
    connect(&FriendStore::instance(), &FriendStore::changed, this, [this] {
        // Tiles hold the name already elided, so they must be rebuilt. Row heights do not depend
        // on the name, which is why a repaint is enough and the rows are not reloaded.
        m_tiles.clear();
        viewport()->update();
    });
    // The list supplies its own rows. Until setState is called the notices pointer is null, and
    // rowCount() gives a single status row.
    setDelegate(this);
}

void MomentsNotifyList::setState(const State &state)
{
    m_state = state;
    // Tile keys hold the id, row and width but not the words, so a notice that came back with new
    // text would otherwise show its old tile.
    m_tiles.clear();
    // The timer runs just while a spinner can be on show. A refresh over existing notices draws
    // none in the rows.
    const bool spinning = m_state.loadingMore || (m_state.loading && (!m_state.notices || m_state.notices->isEmpty()));
    if (spinning)
        m_spin.start();
    else
        m_spin.stop();
    reload();
    // A short page can leave the last row on screen with no scrolling to report it, so the check
    // is repeated after each new state.
    checkLast();
}

int MomentsNotifyList::rowCount() const
{
    const int n = m_state.notices ? int(m_state.notices->size()) : 0;
    // An empty list still has one row, for the status. Otherwise one closing row follows the
    // notices: 20 notices make 21 rows, and row 20 is the last one.
    return n == 0 ? 1 : n + 1;
}

MomentsNotifyList::RowKind MomentsNotifyList::kindOf(int row) const
{
    const int n = m_state.notices ? int(m_state.notices->size()) : 0;
    if (n == 0)
        return RowKind::Status;
    return row < n ? RowKind::Notice : RowKind::Last;
}

QString MomentsNotifyList::statusText() const
{
    if (m_state.error)
        return *m_state.error;
    if (m_state.loading)
        return QStringLiteral("加载中...");
    return QStringLiteral("暂无消息");
}

QString MomentsNotifyList::lastRowText() const
{
    // "spinner" is a marker for the arc and is not drawn as text. paintRowContent makes the same
    // choice by itself, so the two must be kept in step.
    if (m_state.loadingMore)
        return QStringLiteral("spinner");
    return m_state.moreExpected ? QString() : QStringLiteral("没有更多了");
}

QString MomentsNotifyList::rowPlaceKey(int row) const
{
    // The id alone, so the key stays the same when the notice moves to another row. rowKey adds
    // the row: id 57 in row 3 is "57" here and "57#3" there.
    return kindOf(row) == RowKind::Notice ? QString::number((*m_state.notices)[row].id) : rowKey(row);
}

QString MomentsNotifyList::rowKey(int row) const
{
    switch (kindOf(row)) {
    case RowKind::Status:
        return QStringLiteral("status");
    case RowKind::Last:
        return QStringLiteral("last");
    case RowKind::Notice:
        break;
    }
    const MomentNotifyItem &n = (*m_state.notices)[row];
    // The row number keeps two entries with the same id from sharing a key.
    return QString::number(n.id) + u'#' + QString::number(row);
}

int MomentsNotifyList::measureRow(int row, int width)
{
    switch (kindOf(row)) {
    case RowKind::Status:
        return kStatusRow;
    case RowKind::Last:
        return kLastRow;
    case RowKind::Notice:
        break;
    }
    // Measuring builds the tile, and painting at the same width then finds it in the cache.
    return tileFor(row, width)->height;
}

std::shared_ptr<NoticeTile> MomentsNotifyList::tileFor(int row, int width)
{
    // The width is part of the key, as in "57#3@360", so a resized list does not draw text wrapped
    // for the old width.
    const QString key = rowKey(row) + u'@' + QString::number(width);
    auto it = m_tiles.constFind(key);
    if (it != m_tiles.cend())
        return *it;
    // Enough for a few screens; older tiles go all at once.
    if (m_tiles.size() >= 256)
        m_tiles.clear();
    auto tile = buildTile((*m_state.notices)[row], width);
    m_tiles.insert(key, tile);
    return tile;
}

void MomentsNotifyList::paintRowContent(QPainter &p, int row, const QRect &rect)
{
    p.fillRect(rect, Qt::white);
    switch (kindOf(row)) {
    case RowKind::Status:
        if (!m_state.error && m_state.loading) {
            paintSpinnerArc(p, QRectF(rect.center().x() - 10, rect.top() + 40, 20, 20), 2.2, m_clock.elapsed());
            return;
        }
        p.setFont(pixelFont(14));
        p.setPen(kGrey);
        p.drawText(QRect(rect.left(), rect.top() + 32, rect.width(), 40), Qt::AlignCenter, statusText());
        return;
    case RowKind::Last:
        if (m_state.loadingMore) {
            paintSpinnerArc(p, QRectF(rect.center().x() - 8, rect.center().y() - 8, 16, 16), 2, m_clock.elapsed());
        } else if (!m_state.moreExpected) {
            p.setFont(pixelFont(13));
            p.setPen(kLightGrey);
            p.drawText(rect, Qt::AlignCenter, QStringLiteral("没有更多了"));
        }
        return;
    case RowKind::Notice:
        break;
    }
    const MomentNotifyItem &n = (*m_state.notices)[row];
    if (pressedRow() == row)
        p.fillRect(rect, QColor(0, 0, 0, 0x0D));
    // Holding the shared pointer keeps the tile alive through this paint even if the cache is
    // emptied.
    const std::shared_ptr<NoticeTile> t = tileFor(row, rect.width());
    AvatarPictureCache::instance().paint(p, QRect(rect.left() + 16, rect.top() + 12, kAvatar, kAvatar),
                                         avatarname::person(n.fromUid, n.fromName),
                                         momentAvatarUrl(n.fromAvatar.value_or(QString())));
    const int left = rect.left() + kLeft;
    const int w = rect.right() - 16 - left;
    int y = rect.top() + 12;
    // Name, action, and the time at the right end.
    const QFont small = pixelFont(12);
    const int timeW = QFontMetrics(small).horizontalAdvance(t->time);
    p.setFont(small);
    p.setPen(kGrey);
    const int lineH = QFontMetrics(pixelFont(15)).height();
    p.drawText(QRect(rect.right() - 16 - timeW, y, timeW, lineH), Qt::AlignRight | Qt::AlignVCenter, t->time);
    const QFont nameFont = pixelFont(15, QFont::DemiBold);
    // The gaps of 8 and 6 and the fonts repeat those in buildTile, where the name and action were
    // elided to fit. Changing them in one place would make the texts overlap or leave holes.
    const int room = std::max(0, w - timeW - 8);
    p.setFont(nameFont);
    p.setPen(kBlueGrey);
    p.drawText(QRect(left, y, room, lineH), Qt::AlignLeft | Qt::AlignVCenter, bidi::isolate(t->name));
    const int nameW = QFontMetrics(nameFont).horizontalAdvance(t->name) + 6;
    p.setFont(pixelFont(14));
    p.setPen(QColor(0x61, 0x61, 0x61));
    p.drawText(QRect(left + nameW, y, std::max(0, room - nameW), lineH), Qt::AlignLeft | Qt::AlignVCenter,
               bidi::isolate(t->action));
    y += lineH + 4;
    if (t->comment) {
        p.setPen(kText);
        // The layout carries its own font and line positions; the pen set above gives the colour.
        t->comment->draw(&p, QPointF(left, y));
        y += t->commentHeight + 6;
    }
    const QRect box(left, y, w, t->previewHeight + 12);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF5, 0xF5, 0xF5));
    p.drawRoundedRect(QRectF(box), 4, 4);
    p.restore();
    p.setPen(QColor(0x75, 0x75, 0x75));
    p.setFont(pixelFont(13));
    // These insets match the 16 px of width and 12 px of height that buildTile reserved for the
    // box.
    const QRect lines = box.adjusted(8, 6, -8, -6);
    const int lh = QFontMetrics(pixelFont(13)).height();
    p.drawText(QRect(lines.left(), lines.top(), lines.width(), lh), Qt::AlignLeft | Qt::AlignVCenter, t->previewFirst);
    if (!t->previewSecond.isEmpty())
        p.drawText(QRect(lines.left(), lines.top() + lh, lines.width(), lh), Qt::AlignLeft | Qt::AlignVCenter,
                   t->previewSecond);
    p.fillRect(QRect(left, rect.bottom(), rect.right() - left, 1), QColor(0xEE, 0xEE, 0xEE));
}

void MomentsNotifyList::rowTapped(int row, const QPoint &)
{
    // Taps on notices do nothing; the status row reacts only while it shows an error.
    if (kindOf(row) == RowKind::Status && m_state.error)
        emit statusTapped();
}

void MomentsNotifyList::checkLast()
{
    // rowCount() is at least 1, so the index is valid. The signal may repeat for the same last
    // row; scheduleLoadMore filters the repeats.
    if (kindOf(rowCount() - 1) != RowKind::Last || !m_state.moreExpected)
        return;
    for (const VisibleRow &v : visibleRows())
        if (v.row == rowCount() - 1) {
            emit lastRowShown();
            return;
        }
}

MomentsNotifyPage::MomentsNotifyPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MomentsNotifyPage"));
    m_bar = new MobileAppBar(QStringLiteral("消息"), this);
    if (m_bar->leadingButton())
        m_bar->leadingButton()->setToolTip(QStringLiteral("返回"));
    QVBoxLayout *col = mobilepage::column(this, Theme::color(Theme::kPageBackground), m_bar);
    m_list = new MomentsNotifyList(this);
    col->addWidget(m_list, 1);
    connect(m_list, &MomentsNotifyList::lastRowShown, this, &MomentsNotifyPage::scheduleLoadMore);
    connect(m_list, &MomentsNotifyList::statusTapped, this, [this] { load(false); });
    connect(m_list, &TouchListView::refreshRequested, this, [this] { pullRefresh(); });
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // A scroll is what resumes paging after a failed next page, and nothing retries on a
        // timer. Scrolls within the first second are ignored.
        if (m_pagingPaused && m_pausedSince.elapsed() >= kRetryPauseMs) {
            m_pagingPaused = false;
            scheduleLoadMore();
        }
    });
    sync();
    // Comes last because the coroutine starts running at once, and load() calls sync(), which
    // needs m_list.
    init();
}

void MomentsNotifyPage::sync()
{
    MomentsNotifyList::State s;
    // The list sees changes to m_notices immediately, before it has reloaded its rows. load()
    // therefore changes them and calls sync() without suspending in between, so no paint can fall
    // between the two.
    s.notices = &m_notices;
    s.error = m_error;
    s.loading = m_loading;
    s.loadingMore = m_loadingMore;
    s.moreExpected = m_moreExpected;
    m_list->setState(s);
}

QCoro::Task<void> MomentsNotifyPage::init()
{
    QPointer<MomentsNotifyPage> self(this);
    co_await load(false);
    // Read on the server whatever the load gave; the result is not used.
    auto readAll = MomentsApi::instance().notifyReadAll();
    // Nothing after the load touches a member, so the request still goes out if the page was
    // destroyed in the meantime.
    co_await std::move(readAll);
    Q_UNUSED(self);
}

QCoro::Task<void> MomentsNotifyPage::pullRefresh()
{
    QPointer<MomentsNotifyPage> self(this);
    co_await load(false);
    // The indicator is stopped whatever the outcome, also when load() returned at once because
    // another request was running. The page may be gone after the wait, hence the check on self.
    if (self && m_list->pullToRefresh())
        m_list->pullToRefresh()->setRefreshing(false);
}

QCoro::Task<void> MomentsNotifyPage::load(bool nextPage)
{
    // One request at a time, of either kind: a pull made while a next page is loading starts no
    // second request.
    if (m_loading)
        co_return;
    if (nextPage && (!m_moreExpected || m_loadingMore))
        co_return;
    QPointer<MomentsNotifyPage> self(this);
    // Set before sync(), because sync() can make the list report its last row at once, and
    // scheduleLoadMore must then see a load in progress.
    m_loading = true;
    m_error.reset();
    if (nextPage)
        m_loadingMore = true;
    else
        m_pagingPaused = false; // a pull starts over
    sync();
    const QString cursor = nextPage ? m_cursor.value_or(QString()) : QString();
    auto request = MomentsApi::instance().notifyList(cursor);
    const std::optional<Json> data = co_await std::move(request);
    // The page may have been destroyed or closed during the wait, so this test comes before any
    // member is touched.
    if (!self || !AppNavigator::isOpen(self))
        co_return;
    bool ok = bool(data);
    if (ok) {
        const Json list = data->value("list", Json());
        // A missing or null list counts as an empty page; a value of any other type is a failure.
        if (!list.is_null() && !list.is_array()) {
            ok = false;
        } else {
            // The page is built separately and the old notices are cleared after the reply has
            // been accepted, so a failed refresh leaves them in place. Entries that are not
            // objects are skipped.
            QList<MomentNotifyItem> page;
            if (list.is_array())
                for (const Json &e : list)
                    if (e.is_object())
                        page.append(MomentNotifyItem::fromMap(e));
            const Json next = data->value("nextCursor", Json());
            if (!nextPage)
                m_notices.clear();
            m_notices += page;
            m_cursor = next.is_null() ? std::nullopt : std::optional<QString>(json::text(next));
            // An empty page ends the paging even if it brings a cursor; otherwise the last row,
            // still visible, would keep asking for more.
            m_moreExpected = m_cursor && !m_cursor->isEmpty() && !page.isEmpty();
        }
    }
    if (!ok) {
        m_error = QStringLiteral("加载失败，下拉重试");
        if (nextPage) {
            // Without the pause, the sync() below would find the last row still visible and
            // request the failing page again straight away. The cursor is unchanged, so a later
            // try asks for the same page.
            m_pagingPaused = true;
            m_pausedSince.start();
        }
    }
    // Cleared before sync(), so that a page too short to fill the screen can queue the next one
    // from there.
    m_loading = false;
    m_loadingMore = false;
    sync();
}

void MomentsNotifyPage::scheduleLoadMore()
{
    if (m_loading || m_loadingMore || !m_moreExpected || m_pagingPaused || m_checkQueued)
        return;
    // Several reports of the last row within one event lead to a single queued check.
    m_checkQueued = true;
    QPointer<MomentsNotifyPage> self(this);
    // The zero timer lets the list finish the work that sent the signal before load() changes its
    // state. With this as context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_checkQueued = false;
        // Tested again because a pull may have started, or the page may have closed, since the
        // check was queued.
        if (AppNavigator::isOpen(this) && !m_loading && !m_loadingMore && m_moreExpected && !m_pagingPaused)
            load(true);
    });
}
