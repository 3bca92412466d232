/*
 * Shows one conversation's notices as a scrolling list of painted cards, inside a page that
 * switches between loading, empty, failed and list states. The feed is the shared source: its
 * `changed` signal makes the page pick a state and the list reload, while scroll reports flow back
 * to the feed so it can fetch more. The list caches laid-out cards per row key and width, and
 * handles selection, clicks and copying by message id. Activated links, pictures and "show all"
 * leave the list as signals, and the page opens them.
 */
#include "features_desktop/chat/system_notify_page_pc.h"

#include "core/media/image_decoder.h"
#include "core/store/system_notice_feed.h"
#include "features_desktop/chat/full_text_popup.h"
#include "platform/system_shell.h"
#include "utils/logged_task.h"
#include "widgets/pc/full_image_gallery_view_pc.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/spinner.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The same grey as the list's style sheet background, so switching between the list and the other
// states does not change the page colour.
const QColor kPage(0xF6, 0xF6, 0xF6);
const QColor kRing(0x9A, 0xA0, 0xA6);
constexpr int kSnackMs = 4000;

} // namespace

// ---- SystemNoticeListView ----

SystemNoticeListView::SystemNoticeListView(SystemNoticeFeed *feed, QWidget *parent)
    : VirtualListView(parent), m_feed(feed), m_spin(new RingSpin(viewport()))
{
    setObjectName(QStringLiteral("SystemNoticeList"));
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractScrollArea{background:#F6F6F6;border:none;}"));
    styleThinScrollBar(this);
    // Pictures are decoded off the UI thread, so a card may first be painted with a loading tile;
    // this signal brings the repaint that can show the result.
    connect(&ImageDecoder::instance(), &ImageDecoder::ready, this, &SystemNoticeListView::onThumbnail);
    setDelegate(this);
}

void SystemNoticeListView::refresh() { reload(); }

// The address is ignored and the whole visible area repainted, which spares a search for the cards
// that hold the picture.
void SystemNoticeListView::onThumbnail(const QString &) { viewport()->update(); }

// The extra row is the paging row, so `items().size()` is its index, and an empty feed still has
// one row.
int SystemNoticeListView::rowCount() const { return int(m_feed->items().size()) + 1; }

// The key carries what sets the row's height besides its message and width. When a notice arrives
// above the first card, that card's key loses ":first", so `card()` builds a new layout without
// the top margin.
QString SystemNoticeListView::rowKey(int row) const
{
    if (row >= m_feed->items().size()) {
        const char *state = !m_feed->hasMore() ? "end" : m_feed->isLoadingMore() ? "loading" : "idle";
        return QStringLiteral("footer:") + QLatin1String(state);
    }
    // The first card carries the list's top margin.
    return m_feed->items()[row].msgId + (row == 0 ? QStringLiteral(":first") : QString());
}

// Unlike `rowKey()`, this leaves out the footer state and the ":first" mark, so a row keeps its
// identity when paging starts or when a new notice pushes it down.
QString SystemNoticeListView::rowPlaceKey(int row) const
{
    return row < m_feed->items().size() ? m_feed->items()[row].msgId : QStringLiteral("footer");
}

// Returns null for the paging row and for an index out of range. `m_cards` owns the result: a
// width change destroys the cached cards, so the pointer should not be kept beyond the current
// use.
SystemNoticeCard *SystemNoticeListView::card(int i)
{
    if (i < 0 || i >= m_feed->items().size())
        return nullptr;
    const int width = viewport()->width();
    if (width != m_cardWidth) {
        m_cards.clear();
        m_cardWidth = width;
    }
    const QString key = rowKey(i);
    auto it = m_cards.find(key);
    if (it == m_cards.end())
        it = m_cards.insert(key, std::make_shared<SystemNoticeCard>(m_feed->items()[i], width, i == 0));
    SystemNoticeCard *c = it->get();
    // The selection lives in the list, not in the card. Applying it at each fetch keeps a cached
    // or newly built card in step with `m_sel`, and clears the highlight from a card that was
    // selected before.
    if (c->message().msgId == m_sel.msgId)
        c->setTextSelection(m_sel.anchor, m_sel.cursor);
    else
        c->setTextSelection(0, 0);
    return c;
}

// The width passed in is unused, because `card()` lays out at the viewport's width. With the 14 px
// bottom margin the paging row is 48 px high while loading, 30 when idle and 22 at the end.
int SystemNoticeListView::measureRow(int row, int)
{
    if (row >= m_feed->items().size()) {
        const int h = !m_feed->hasMore()        ? FooterEndHeight
                      : m_feed->isLoadingMore() ? FooterSpinnerHeight
                                                : FooterIdleHeight;
        return h + ListBottom;
    }
    return card(row)->height();
}

void SystemNoticeListView::paintRow(QPainter &painter, int row, const QRect &rect)
{
    if (row >= m_feed->items().size()) {
        paintFooter(painter, rect);
        return;
    }
    card(row)->paintDecoded(painter, rect.topLeft(), devicePixelRatioF(), *m_spin);
}

void SystemNoticeListView::paintFooter(QPainter &p, const QRect &rect)
{
    if (!m_feed->hasMore() || !m_feed->isLoadingMore())
        return;
    p.setRenderHint(QPainter::Antialiasing);
    // An 18 px box, 10 px below the row's top: the same numbers that make up
    // `FooterSpinnerHeight`.
    const QRectF ring(rect.center().x() - 9, rect.top() + 10, 18, 18);
    p.setPen(QPen(kRing, 2, Qt::SolidLine, Qt::RoundCap));
    // Insetting by 1 keeps the 2 px stroke inside the box. Qt counts arc angles in sixteenths of a
    // degree, counter-clockwise, so the negated start turns the ring clockwise and 270 * 16 draws
    // three quarters of a circle.
    p.drawArc(ring.adjusted(1, 1, -1, -1), -m_spin->angle() * 16, 270 * 16);
    m_spin->keep();
}

void SystemNoticeListView::paintEvent(QPaintEvent *event)
{
    // Must come before the base paints the rows, since painting a loading ring is what calls
    // `keep()` on the same spinner.
    m_spin->beginPaint(event->rect());
    VirtualListView::paintEvent(event);
}

void SystemNoticeListView::resizeEvent(QResizeEvent *event)
{
    // Newest first: a list at its top stays at its top. The base keeps the end in view; its
    // passing jump there must not read as a scroll to the end. The list's own reports are held
    // back, not the bar's: the area shows or hides the bar on the bar's range changes.
    const bool atTop = verticalScrollBar()->value() == 0;
    // A null object makes the blocker do nothing, so a list scrolled away from its top reports as
    // usual. Otherwise it holds until the function returns, which also covers the `setValue(0)`
    // below.
    const QSignalBlocker quiet(atTop ? static_cast<QObject *>(this) : nullptr);
    VirtualListView::resizeEvent(event);
    if (atTop) {
        verticalScrollBar()->setValue(0);
        viewport()->update();
    }
}

// Press and release are matched by message id rather than row, because a notice arriving in
// between shifts the rows. The paging row has no card and handles no mouse event here.
bool SystemNoticeListView::rowMouseEvent(int row, QMouseEvent *event, const QPoint &local)
{
    SystemNoticeCard *c = card(row);
    if (!c)
        return false;
    const QString id = c->message().msgId;
    switch (event->type()) {
    case QEvent::MouseMove:
        // A drag with the left button selects text within the card it started in.
        if ((event->buttons() & Qt::LeftButton) && m_dragging && m_sel.msgId == id) {
            const int pos = c->cursorAt(local);
            if (pos >= 0 && pos != m_sel.cursor) {
                m_sel.cursor = pos;
                // Once set, this stays set until the release: a drag that comes back to its anchor
                // is still a drag and does not click the link under it.
                m_dragMoved = m_dragMoved || pos != m_sel.anchor;
                updateRow(row);
            }
        }
        return false;
    case QEvent::MouseButtonPress: {
        if (event->button() != Qt::LeftButton)
            return false;
        m_pressMsgId = id;
        m_pressHit = c->hitTest(local);
        if (c->contentRect().contains(local)) {
            const int pos = c->cursorAt(local);
            // Anchor and cursor start equal, which counts as no selection until the mouse moves.
            m_sel = {id, pos, pos};
            m_dragging = true;
            m_dragMoved = false;
            setFocus(Qt::MouseFocusReason);
        }
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        if (!c->contentRect().contains(local))
            return false;
        const auto [start, end] = c->wordAt(c->cursorAt(local));
        m_sel = {id, start, end};
        m_dragging = false;
        // Makes the release that ends the double-click count as a drag, so selecting a word inside
        // a link does not also open it.
        m_dragMoved = true;
        updateRow(row);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (event->button() != Qt::LeftButton)
            return false;
        const bool dragged = m_dragMoved;
        m_dragging = false;
        m_dragMoved = false;
        // Copied out first so that the stored hit is cleared on each path below, including the
        // early return.
        const SystemNoticeCard::Hit press = m_pressHit;
        m_pressHit = {};
        if (dragged || m_pressMsgId != id)
            return true;
        // A click is a press and a release on the same link or picture.
        const SystemNoticeCard::Hit hit = c->hitTest(local);
        if (hit.kind == SystemNoticeCard::HitKind::Link && press.kind == hit.kind && press.url == hit.url)
            emit linkActivated(hit.url);
        else if (hit.kind == SystemNoticeCard::HitKind::Image && press.kind == hit.kind && press.image == hit.image)
            emit imageActivated(row, hit.image);
        else if (hit.kind == SystemNoticeCard::HitKind::ShowAll && press.kind == hit.kind)
            emit showAllActivated(SystemNotice::fromPayload(c->message().payload).content); // the card holds only its start
        return true;
    }
    default:
        return false;
    }
}

void SystemNoticeListView::rowPressAborted(int)
{
    // A drag that selected text keeps what it selected; nothing is clicked.
    m_dragging = false;
    m_dragMoved = false;
    m_pressHit = {};
}

Qt::CursorShape SystemNoticeListView::rowCursor(int row, const QPoint &local)
{
    SystemNoticeCard *c = card(row);
    if (!c)
        return Qt::ArrowCursor;
    const auto hit = c->hitTest(local);
    if (hit.kind != SystemNoticeCard::HitKind::None)
        return Qt::PointingHandCursor;
    return c->contentRect().contains(local) ? Qt::IBeamCursor : Qt::ArrowCursor;
}

QString SystemNoticeListView::selectedText() const
{
    // Equal ends mean a plain click, not a selection.
    if (m_sel.msgId.isEmpty() || m_sel.anchor == m_sel.cursor)
        return {};
    for (const MessageModel &m : m_feed->items()) {
        if (m.msgId != m_sel.msgId)
            continue;
        // A selection lies in the start a card shows: no more is read.
        const int end = std::max({m_sel.anchor, m_sel.cursor, 0});
        const QString text = SystemNotice::shownFromPayload(m.payload, end).content;
        // Dragging backwards leaves the cursor before the anchor, so the ends are ordered here:
        // anchor 8 and cursor 3 give a = 3 and b = 8, and five units are copied. The clamp covers
        // a text shorter than the stored positions.
        const int a = std::clamp(std::min(m_sel.anchor, m_sel.cursor), 0, int(text.size()));
        const int b = std::clamp(std::max(m_sel.anchor, m_sel.cursor), 0, int(text.size()));
        return text.mid(a, b - a);
    }
    return {};
}

void SystemNoticeListView::mousePressEvent(QMouseEvent *event)
{
    // A new press drops the old selection; a press on text starts the next one.
    if (event->button() == Qt::LeftButton && !m_sel.msgId.isEmpty()) {
        m_sel = {};
        viewport()->update();
    }
    // Runs after the clearing, as it can lead to `rowMouseEvent()` starting a new selection that
    // clearing later would erase.
    VirtualListView::mousePressEvent(event);
}

void SystemNoticeListView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        const QString text = selectedText();
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
        // Accepted even with nothing selected, so the shortcut does not pass on to a parent
        // widget; the clipboard then keeps its contents.
        event->accept();
        return;
    }
    VirtualListView::keyPressEvent(event);
}

// ---- SystemNotifyPagePC ----

SystemNotifyPagePC::SystemNotifyPagePC(qint64 convId, QWidget *parent)
    : QWidget(parent), m_convId(convId), m_feed(new SystemNoticeFeed(convId, this))
{
    setObjectName(QStringLiteral("SystemNotifyPagePC"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPage);
    setPalette(pal);

    m_stack = new QStackedLayout(this);
    m_loading = new QWidget(this);
    auto *spinRow = new QVBoxLayout(m_loading);
    spinRow->addWidget(new Spinner(28, QColor(0x07, 0xC1, 0x60), m_loading), 0, Qt::AlignCenter);
    m_stack->addWidget(m_loading);
    const auto centred = [this](const QString &text) {
        auto *label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:13px;"));
        m_stack->addWidget(label);
        return label;
    };
    m_empty = centred(QStringLiteral("暂无系统通知"));
    m_failed = centred(QStringLiteral("加载失败，点击重试"));
    m_failed->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so `eventFilter()` watches for the mouse release that
    // triggers the retry.
    m_failed->installEventFilter(this);
    m_list = new SystemNoticeListView(m_feed, this);
    m_stack->addWidget(m_list);

    // Kept out of the stacked layout so it can float over whichever state is showing;
    // `showSnack()` places it by hand.
    m_snack = new QLabel(this);
    m_snack->setTextFormat(Qt::PlainText);
    m_snack->setAlignment(Qt::AlignCenter);
    m_snack->setStyleSheet(
        QStringLiteral("background:#323232;color:white;font-size:13px;border-radius:6px;padding:10px 16px;"));
    m_snack->hide();
    m_snackTimer.setSingleShot(true);
    m_snackTimer.setInterval(kSnackMs);
    connect(&m_snackTimer, &QTimer::timeout, m_snack, &QWidget::hide);

    connect(m_feed, &SystemNoticeFeed::changed, this, &SystemNotifyPagePC::refreshState);
    connect(m_list, &VirtualListView::scrollNotification, this,
            [this](const ScrollNotification &n) { m_feed->onScrolled(n.offset, n.maxExtent); });
    connect(m_list, &SystemNoticeListView::linkActivated, this, &SystemNotifyPagePC::openUrl);
    connect(m_list, &SystemNoticeListView::imageActivated, this, &SystemNotifyPagePC::openImage);
    connect(m_list, &SystemNoticeListView::showAllActivated, this,
            [this](const QString &content) { detachedLogged(fulltextpopup::show(this, content), "notice text"); });
    // Shows the feed's initial state at once. `open()` comes last, when the connections are in
    // place to receive the changes it causes.
    refreshState();
    m_feed->open();
}

SystemNotifyPagePC::~SystemNotifyPagePC() = default;

QString SystemNotifyPagePC::stateName() const
{
    QWidget *w = m_stack->currentWidget();
    return w == m_loading ? QStringLiteral("loading")
           : w == m_empty ? QStringLiteral("empty")
           : w == m_failed ? QStringLiteral("failed")
                           : QStringLiteral("list");
}

// `isVisible()` also requires the parents to be shown, so a hidden page reports no text even while
// the timer is running.
QString SystemNotifyPagePC::snackText() const { return m_snack->isVisible() ? m_snack->text() : QString(); }

// Loading takes precedence, then whether there are items. A failure shows only when the feed is
// empty, so notices already loaded stay on screen if a later request fails.
void SystemNotifyPagePC::refreshState()
{
    if (m_feed->isLoading())
        m_stack->setCurrentWidget(m_loading);
    else if (m_feed->items().isEmpty())
        m_stack->setCurrentWidget(m_feed->hasFailed() ? m_failed : m_empty);
    else
        m_stack->setCurrentWidget(m_list);
    m_list->refresh();
    // A first page that does not fill the view gives no scroll to ask for more.
    QTimer::singleShot(0, this, [this] {
        // Runs from the event loop, after the current change has been handled, so the state is
        // checked again. Each `changed` signal schedules another check, which lets short pages
        // follow one another until the view is filled.
        if (m_stack->currentWidget() == m_list)
            m_feed->onScrolled(m_list->offset(), m_list->maxExtent());
    });
}

bool SystemNotifyPagePC::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_failed && event->type() == QEvent::MouseButtonRelease)
        m_feed->retry();
    return QWidget::eventFilter(watched, event);
}

void SystemNotifyPagePC::openUrl(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return;
    // Learns whether a browser took it (Qt only says whether it handed the address on).
    SystemShell::current().openUrlChecked(url, [self = QPointer(this)] {
        // The answer can come after the page has been closed, and the guarded pointer is null by
        // then.
        if (self)
            self->showSnack(QStringLiteral("无法打开链接"));
    });
}

void SystemNotifyPagePC::showSnack(const QString &text)
{
    m_snack->setText(text);
    // The size must be settled before the move, which uses it to centre the label: a 120 px label
    // on a 400 px page starts at x = 140.
    m_snack->adjustSize();
    m_snack->move((width() - m_snack->width()) / 2, height() - m_snack->height() - 16);
    m_snack->show();
    m_snack->raise();
    // Starting a running timer begins its interval again, so a second message gets its full four
    // seconds.
    m_snackTimer.start();
}

void SystemNotifyPagePC::openImage(int item, int cell)
{
    // `item` is the list row, which equals the feed index for notices; the check guards against a
    // feed that no longer has that entry.
    if (item < 0 || item >= m_feed->items().size())
        return;
    const MessageModel message = m_feed->items()[item];
    const QStringList images = SystemNotice::fromPayload(message.payload).images;
    FullImageGalleryViewPC::show(this, images, cell, QStringLiteral("sys_pc_"),
                                 ViewerMessage::fromMessage(message, SourceTrust::Peer));
}
