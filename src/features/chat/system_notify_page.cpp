/*
 * Shows a conversation's system notices as painted cards in a virtual list, with a spinner or an
 * empty label in its place when there is nothing to list. The feed holds the messages newest
 * first; its change signal leads to refreshState, which picks the state and has the list rebuild
 * its rows oldest first, with a date row before each run of cards. Card rows hold an index into
 * the feed, so rows must be rebuilt after a feed change before they are measured, painted or
 * clicked. Scrolling near the top asks the feed for older notices, and clicks on cards leave the
 * list as signals the page answers.
 */
#include "features/chat/system_notify_page.h"

#include "core/media/image_decoder.h"
#include "core/store/system_notice_feed.h"
#include "features/chat/full_text_page.h"
#include "features_desktop/chat/link_open.h"
#include "features_desktop/chat/system_notice_card.h"
#include "widgets/app_navigator.h"
#include "widgets/full_image_gallery_view.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/viewer/viewer_message.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QUrl>
#include <cmath>

namespace mobile {

namespace {

const QColor kPage(0xF5, 0xF5, 0xF5);

const SystemNoticeCard::Look &cardLook()
{
    static const SystemNoticeCard::Look look = SystemNoticeCard::Look::mobile();
    return look;
}

bool isWebAddress(const QString &url)
{
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
}

} // namespace

// ---- The list ----

SystemNoticeList::SystemNoticeList(SystemNoticeFeed *feed, QWidget *parent)
    : VirtualListView(parent), m_feed(feed), m_spin(new RingSpin(viewport()))
{
    setObjectName(QStringLiteral("SystemNoticeList"));
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractScrollArea{background:#F5F5F5;border:none;}"));
    // The handler does not look up which card the picture belongs to, so the whole visible area is
    // repainted.
    connect(&ImageDecoder::instance(), &ImageDecoder::ready, this, [this] { viewport()->update(); });
    // Fires at each scroll step within 40 px of the top; the isLoading() test keeps those steps
    // from asking again while a page is being read.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value <= LoadMoreTopPx && !m_feed->isLoading())
            m_feed->loadMoreOlder();
    });
    setDelegate(this);
}

void SystemNoticeList::rebuild()
{
    // What the user reads stays where it is: the first card on screen keeps its top when an
    // older page comes in above it, and a list at its end stays there for an arrival.
    const bool atEnd = !m_rows.isEmpty() && offset() >= maxExtent();
    QString anchor;
    int anchorTop = 0;
    // Read from the old rows, before they are replaced. Date rows are passed over as anchors,
    // because older notices of the same day come in between a date row and the card that was under
    // it.
    for (int r = std::max(0, rowAt(0)); r < m_rows.size() && !m_rows.isEmpty(); ++r) {
        if (!m_rows[r].date) {
            anchor = m_rows[r].msgId;
            anchorTop = rowRect(r).top();
            break;
        }
    }
    QList<Row> rows;
    const QList<MessageModel> &items = m_feed->items();
    const QDateTime now = QDateTime::currentDateTime();
    QString last;
    // Walks the newest-first feed backwards. With items C (today), B (today), A (yesterday) at 0,
    // 1, 2 the rows become 昨天, A, 今天, B, C, and runEnd is set on A and C.
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        const QString label = SystemNotifyPage::dateLabel(items[i].timestamp, now);
        if (rows.isEmpty() || label != last) {
            if (!rows.isEmpty())
                rows.last().runEnd = true;
            rows.append(Row{true, label, -1, false, QString()});
        }
        last = label;
        rows.append(Row{false, QString(), i, false, items[i].msgId});
    }
    if (!rows.isEmpty())
        rows.last().runEnd = true;
    m_rows = std::move(rows);
    // Must follow the assignment: the base class reads the rows through the delegate methods, and
    // both jumps below need the new heights.
    reload();
    if (atEnd) {
        jumpToOffset(maxExtent());
        return;
    }
    for (int r = 0; r < m_rows.size() && !anchor.isEmpty(); ++r) {
        if (m_rows[r].msgId == anchor) {
            // If the anchor's top was 10 and is now 810, the offset grows by 800 and the card is
            // back at 10.
            jumpToOffset(offset() + rowRect(r).top() - anchorTop);
            break;
        }
    }
}

QString SystemNoticeList::rowKey(int row) const
{
    const Row &r = m_rows[row];
    if (r.date) {
        // A date row is named after the card under it, so it stays put when older pages come.
        const int next = row + 1 < m_rows.size() ? m_rows[row + 1].item : -1;
        // The message id also tells two date rows with one label apart, which can occur when
        // timestamps are out of order.
        return QStringLiteral("date:") + r.label + u':' + (next >= 0 ? m_feed->items()[next].msgId : QString());
    }
    return m_feed->items()[r.item].msgId;
}

// Builds a card the first time its row is asked for and keeps it by message id, so rebuilds reuse
// it. Returns null for a date row or a row out of range. The cache owns the card: a pointer from
// here does not outlive the next call made at another viewport width.
SystemNoticeCard *SystemNoticeList::card(int row)
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].date)
        return nullptr;
    const int width = viewport()->width();
    // Cards are laid out for one width, so a change drops them all; the initial -1 makes the first
    // call record the width.
    if (width != m_cardWidth) {
        m_cards.clear();
        m_cardWidth = width;
    }
    const MessageModel &m = m_feed->items()[m_rows[row].item];
    auto it = m_cards.find(m.msgId);
    if (it == m_cards.end())
        it = m_cards.insert(m.msgId, std::make_shared<SystemNoticeCard>(m, width, false, cardLook()));
    return it->get();
}

int SystemNoticeList::measureRow(int row, int)
{
    if (m_rows[row].date)
        return DateRowHeight;
    // The gap after a run is part of its last card's row, so the card itself ends 16 px above the
    // row's bottom.
    return card(row)->height() + (m_rows[row].runEnd ? RunGap : 0);
}

void SystemNoticeList::paintRow(QPainter &p, int row, const QRect &rect)
{
    if (m_rows[row].date) {
        p.setPen(QColor(0x9E, 0x9E, 0x9E));
        p.setFont(Theme::pxFont(font(), 13, QFont::DemiBold));
        p.drawText(rect.adjusted(cardLook().side + 2, 10, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                   m_rows[row].label);
        return;
    }
    card(row)->paintDecoded(p, rect.topLeft(), devicePixelRatioF(), *m_spin);
}

void SystemNoticeList::paintEvent(QPaintEvent *event)
{
    // Comes before the base class paints, because that leads to paintRow, which hands m_spin to
    // the cards.
    m_spin->beginPaint(event->rect());
    VirtualListView::paintEvent(event);
}

// A click is a left press and a release on the same notice. Date rows and other buttons are left
// unhandled; a release elsewhere is consumed without activating anything.
bool SystemNoticeList::rowMouseEvent(int row, QMouseEvent *event, const QPoint &local)
{
    SystemNoticeCard *c = card(row);
    if (!c || event->button() != Qt::LeftButton)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        // The key is kept instead of the row number, since a rebuild between press and release can
        // move the card: row 3 may have become row 13.
        m_pressKey = rowKey(row);
        return true;
    }
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const bool same = m_pressKey == rowKey(row);
    m_pressKey.clear();
    if (!same)
        return true;
    const SystemNoticeCard::Hit hit = c->hitTest(local);
    if (hit.kind == SystemNoticeCard::HitKind::Link)
        emit linkActivated(hit.url);
    else if (hit.kind == SystemNoticeCard::HitKind::Image)
        emit imageActivated(m_rows[row].item, hit.image);
    else if (hit.kind == SystemNoticeCard::HitKind::ShowAll)
        emit showAllActivated(SystemNotice::fromPayload(c->message().payload).content); // the card holds only its start
    return true;
}

Qt::CursorShape SystemNoticeList::rowCursor(int row, const QPoint &local)
{
    SystemNoticeCard *c = card(row);
    // The && binds tighter than the ?:, so a date row, which has no card, gets the arrow.
    return c && c->hitTest(local).kind != SystemNoticeCard::HitKind::None ? Qt::PointingHandCursor : Qt::ArrowCursor;
}

// ---- The page ----

SystemNotifyPage::SystemNotifyPage(qint64 convId, QWidget *parent)
    : QWidget(parent), m_convId(convId), m_feed(new SystemNoticeFeed(convId, this))
{
    setObjectName(QStringLiteral("SystemNotifyPage"));
    m_feed->setShortPageEnds(false);
    MobileAppBar::Style style;
    style.leading = MobileAppBar::Leading::Back;
    auto *bar = new MobileAppBar(QStringLiteral("系统通知"), style);
    QFont bold = bar->titleLabel()->font();
    bold.setBold(true);
    bar->titleLabel()->setFont(bold);
    QVBoxLayout *col = mobilepage::column(this, kPage, bar);
    auto *body = new QWidget(this);
    m_stack = new QStackedLayout(body);
    m_loading = new QWidget(body);
    auto *spinner = new Spinner(24, QColor(0x9E, 0x9E, 0x9E), m_loading);
    auto *centre = new QVBoxLayout(m_loading);
    centre->addWidget(spinner, 0, Qt::AlignCenter);
    m_empty = new QLabel(QStringLiteral("暂无系统通知"), body);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:14px;"));
    m_list = new SystemNoticeList(m_feed, body);
    m_stack->addWidget(m_loading);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_list);
    col->addWidget(body, 1);

    connect(m_feed, &SystemNoticeFeed::changed, this, &SystemNotifyPage::refreshState);
    connect(m_list, &SystemNoticeList::linkActivated, this, [this](const QString &url) {
        // Notice links are the server's content: only web addresses open.
        if (isWebAddress(url))
            linkopen::open(this, url);
    });
    connect(m_list, &SystemNoticeList::imageActivated, this, &SystemNotifyPage::openImage);
    connect(m_list, &SystemNoticeList::showAllActivated, this, [this](const QString &content) {
        if (AppNavigator *nav = AppNavigator::of(this))
            nav->push(new FullTextPage(content));
    });
    // Sets the first state by hand. open() comes last, with the signals connected, so a change it
    // reports at once is not missed.
    refreshState();
    m_feed->open();
}

SystemNotifyPage::~SystemNotifyPage() = default;

QString SystemNotifyPage::stateName() const
{
    QWidget *w = m_stack->currentWidget();
    return w == m_loading ? QStringLiteral("loading") : w == m_empty ? QStringLiteral("empty") : QStringLiteral("list");
}

void SystemNotifyPage::refreshState()
{
    // Tested before emptiness, so a feed still being read shows the spinner and not the empty
    // label.
    if (m_feed->isLoading()) {
        m_stack->setCurrentWidget(m_loading);
        return;
    }
    if (m_feed->items().isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_stack->setCurrentWidget(m_list);
    {
        // The first screen opens on the newest notice, without reading an older page.
        const QSignalBlocker quiet(m_shownOnce ? nullptr : m_list->verticalScrollBar());
        // On the first showing the scroll bar is silenced, as its moves near 0 would otherwise ask
        // for an older page. A blocker given nullptr blocks nothing, so later rebuilds can load.
        m_list->rebuild();
        if (!m_shownOnce)
            m_list->jumpToOffset(m_list->maxExtent());
    }
    // Reached only once there were notices to list, so the first arrival on an empty page also
    // opens at the end.
    m_shownOnce = true;
}

void SystemNotifyPage::openImage(int item, int cell)
{
    if (item < 0 || item >= m_feed->items().size())
        return;
    // A copy, so the viewer's data does not hang on an entry of the feed's list.
    const MessageModel message = m_feed->items()[item];
    const QStringList images = SystemNotice::fromPayload(message.payload).images;
    FullImageGalleryView::show(this, images, cell, QStringLiteral("sysImg_"),
                               ViewerMessage::fromMessage(message, SourceTrust::Peer));
}

QString SystemNotifyPage::dateLabel(qint64 ms, const QDateTime &now)
{
    // startOfDay() gives the first moment the day has, even where a clock change skips 00:00. Only
    // lower bounds are tested, so a timestamp ahead of the clock also reads 今天.
    const QDateTime midnight = now.date().startOfDay();
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    if (t > midnight)
        return QStringLiteral("今天");
    if (t > midnight.addSecs(-86400))
        return QStringLiteral("昨天");
    return t.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace mobile
