/*
 * Searches the messages of one conversation and lets the user pick a hit to jump to. The body
 * trims the field's text, has a worker look it up and hands the hits with their keyword to the
 * list, which paints name, time and a highlighted excerpt per row. A click on a row travels back
 * as its sequence number: the list emits picked(), the body closes the popup with the number,
 * show() returns it and pickAndJump() passes it to the caller's callback. An empty result means
 * that nothing was chosen.
 */
#include "features_desktop/group/search_chat_record_popup_pc.h"

#include "core/auth/auth_store.h"
#include "core/models/im_constants.h"
#include "core/store/avatar_names.h"
#include "utils/search_excerpt.h"
#include "widgets/app_navigator.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/desktop_popup.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "utils/shown_text.h"

#include <QDateTime>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kLeft = 12;
constexpr int kRight = 14;
const QColor kDivider(0xEE, 0xEE, 0xEE);

QFont pxFont(int px, bool bold = false)
{
    QFont f;
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Draws the excerpt's pieces on one line from `x`, the keyword as the look says (on a chip
// when it has one); what does not fit is cut with an ellipsis.
void paintExcerpt(QPainter &p, const QRect &line, const QString &text, const QString &keyword,
                  const SearchResultList::Look &look)
{
    const QFont plain = pxFont(13);
    QFont bold = pxFont(13);
    bold.setWeight(look.keywordWeight);
    // The keyword can be heavier than the text around it, so widths are measured with the font
    // each piece is drawn in.
    const QFontMetrics fmPlain(plain), fmBold(bold);
    const bool chips = look.keywordChip.isValid();
    int x = line.left();
    for (const searchexcerpt::Piece &piece : searchexcerpt::highlightPieces(text, keyword)) {
        const QFontMetrics &fm = piece.keyword ? fmBold : fmPlain;
        // Room inside the chip, 3 on either side: a keyword 30 wide takes 36 on the line.
        const int pad = piece.keyword && chips ? 3 : 0;
        // QRect::right() is left + width - 1, hence the + 1: a line from 62 with width 200 ends at
        // 261 and offers 262 - 62 = 200.
        const int room = line.right() + 1 - x;
        int w = fm.horizontalAdvance(piece.text) + 2 * pad;
        QString shown = piece.text;
        const bool cut = w > room;
        if (cut) {
            // The padding comes off before eliding, so that text and chip together still fit. The
            // width is then measured anew, as the shortened text is narrower than the piece.
            shown = showntext::elided(fm, piece.text, Qt::ElideRight, std::max(0, room - 2 * pad));
            w = fm.horizontalAdvance(shown) + 2 * pad;
        }
        // Without this test for empty text, a keyword with no room left would leave a bare chip.
        if (piece.keyword && !shown.isEmpty() && chips) {
            const QRect chip(x, line.center().y() - fm.height() / 2 - 1, w, fm.height() + 2);
            QPainterPath path;
            path.addRoundedRect(QRectF(chip), 4, 4);
            p.fillPath(path, look.keywordChip);
            p.setPen(look.keyword);
            p.setFont(bold);
            p.drawText(chip, Qt::AlignCenter, shown);
        } else if (piece.keyword) {
            p.setPen(look.keyword);
            p.setFont(bold);
            p.drawText(QRect(x, line.top(), w, line.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        } else {
            p.setPen(look.excerpt);
            p.setFont(plain);
            p.drawText(QRect(x, line.top(), w, line.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        }
        x += w;
        // The line is full once a piece was cut; the pieces after it are dropped.
        if (cut)
            break;
    }
}

} // namespace

// ---- SearchResultList ----

SearchResultList::SearchResultList(QWidget *parent) : VirtualListView(parent)
{
    setObjectName(QStringLiteral("SearchResultList"));
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractScrollArea{background:transparent;border:none;}"));
    styleThinScrollBar(this);
    // Pictures can arrive after a row was painted; the repaint puts them in. With the viewport as
    // receiver the connection ends when it is destroyed.
    connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, viewport(),
            qOverload<>(&QWidget::update));
    setDelegate(this);
}

SearchResultList::Look SearchResultList::Look::mobile()
{
    Look l;
    l.avatar = 40;
    l.textLeft = 62;
    l.row = Qt::white;
    // An invalid colour means "none": paintRow() tests isValid(), so this look has no hover tint,
    // and paintExcerpt() draws the keyword without a chip.
    l.hover = QColor();
    l.pressed = QColor(0xEC, 0xEC, 0xEC);
    l.excerpt = QColor(0x99, 0x99, 0x99);
    l.keyword = QColor(0x07, 0xC1, 0x60);
    l.keywordWeight = QFont::DemiBold;
    l.keywordChip = QColor();
    return l;
}

void SearchResultList::setLook(const Look &look)
{
    m_look = look;
    viewport()->update();
}

void SearchResultList::setResults(const QList<MessageSearchHit> &hits, const QString &keyword)
{
    m_hits = hits;
    m_keyword = keyword;
    // Both are row numbers of the old hits and would light up an unrelated row among the new ones.
    m_hover = m_press = -1;
    reload();
    jumpToOffset(0);
}

QString SearchResultList::dateText(qint64 ms)
{
    // Beyond year 9999 (or before 1970) it is no time a message was written.
    if (ms < 0 || ms > 253402300799999LL)
        return {};
    // Shown in the local zone: 0 reads 1970-01-01 08:00 at UTC+8.
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The row number keeps keys distinct even if two hits share a message id: id "m7" in row 3 gives
// "m7#3".
QString SearchResultList::rowKey(int row) const { return m_hits[row].msgId + u'#' + QString::number(row); }

void SearchResultList::paintRow(QPainter &p, int row, const QRect &rect)
{
    const MessageSearchHit &hit = m_hits[row];
    p.setRenderHint(QPainter::Antialiasing);
    // The first state with a valid colour wins: pressed, then hover, then the plain row. A look
    // that leaves one out falls through to the next.
    if (row == m_press && m_look.pressed.isValid())
        p.fillRect(rect, m_look.pressed);
    else if (row == m_hover && m_look.hover.isValid())
        p.fillRect(rect, m_look.hover);
    else if (m_look.row.isValid())
        p.fillRect(rect, m_look.row);
    const int size = m_look.avatar;
    const QRect avatar(rect.left() + kLeft, rect.top() + (rect.height() - size) / 2, size, size);
    // The avatars the chat shows: the user's own picture and letter on the own hits, a
    // friend's remark letter on theirs.
    const AuthStore &auth = AuthStore::instance();
    // The test for 0 keeps a hit with fromUid 0 from passing as the user's own while auth.uid() is
    // 0 too.
    const bool own = hit.fromUid == auth.uid() && auth.uid() != 0;
    AvatarPictureCache::instance().paint(p, avatar, avatarname::person(hit.fromUid, hit.senderName),
                                         own ? auth.avatar() : hit.avatar);

    const int textLeft = rect.left() + m_look.textLeft;
    // In a row 400 wide at x = 0 with textLeft 62, this leaves 400 - 14 - 62 = 324.
    const int textWidth = rect.right() + 1 - kRight - textLeft;
    // A timeText function, when set, replaces the built-in date format.
    const QString date = timeText ? timeText(hit.timestamp) : dateText(hit.timestamp);
    const QFont dateFont = pxFont(11);
    // The time is measured first because it is shown whole and the name gives way: of 324, a time
    // 90 wide leaves 324 - 90 - 8 = 226.
    const int dateW = QFontMetrics(dateFont).horizontalAdvance(date);
    const QRect top(textLeft, rect.top() + 11, textWidth, 20);
    p.setFont(dateFont);
    p.setPen(QColor(0x9E, 0x9E, 0x9E));
    p.drawText(top, Qt::AlignRight | Qt::AlignVCenter, date);
    const QFont nameFont = pxFont(14, true);
    p.setFont(nameFont);
    p.setPen(QColor(0x1F, 0x1F, 0x1F));
    // Guards against a negative width in a very narrow row.
    const int nameW = std::max(0, textWidth - dateW - 8);
    p.drawText(QRect(textLeft, top.top(), nameW, top.height()), Qt::AlignLeft | Qt::AlignVCenter,
               showntext::elided(QFontMetrics(nameFont), hit.senderName, Qt::ElideRight, nameW));

    QString excerpt = searchexcerpt::extractContext(hit.content, m_keyword);
    // The excerpt has a single line to be drawn on, so line breaks become spaces.
    excerpt.replace(QLatin1Char('\n'), QLatin1Char(' '));
    paintExcerpt(p, QRect(textLeft, top.bottom() + 3, textWidth, 20), excerpt, m_keyword, m_look);

    // The divider starts at the text, not under the avatar, and the last row has none.
    if (row + 1 < m_hits.size())
        p.fillRect(QRect(textLeft, rect.bottom(), rect.right() + 1 - textLeft, 1), kDivider);
}

void SearchResultList::rowPressAborted(int)
{
    // Forgetting the press means that a later release over this row is no click. The old number is
    // kept just long enough to repaint its row.
    const int pressed = m_press;
    m_press = -1;
    updateRow(pressed);
}

bool SearchResultList::rowMouseEvent(int row, QMouseEvent *event, const QPoint &)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        // Repaints only when the pointer changes rows, and then both the row left and the row
        // entered.
        if (row != m_hover) {
            const int old = m_hover;
            m_hover = row;
            updateRow(old);
            updateRow(row);
        }
        return false;
    case QEvent::MouseButtonPress:
        if (event->button() == Qt::LeftButton) {
            m_press = row;
            updateRow(row);
        }
        return true;
    case QEvent::MouseButtonRelease: {
        // A click needs the left button, a press that began in this same row and a release still
        // inside it. It is worked out before m_press is reset below.
        const bool click = event->button() == Qt::LeftButton && m_press == row
                           && rowRect(row).contains(event->position().toPoint());
        const int pressed = m_press;
        m_press = -1;
        updateRow(pressed);
        // Emitted last: a slot may replace the rows or close the popup, and by then the press is
        // already cleared.
        if (click)
            emit picked(row);
        return true;
    }
    default:
        return false;
    }
}

void SearchResultList::rowLeft(int row)
{
    // A row that is no longer the hovered one is ignored; its late leave must not wipe the hover
    // of the row entered since.
    if (row == m_hover) {
        m_hover = -1;
        updateRow(row);
    }
}

// ---- SearchChatRecordBodyPC ----

SearchChatRecordBodyPC::SearchChatRecordBodyPC(qint64 targetId, bool isGroup, QWidget *parent)
    : QWidget(parent)
    , m_convId(isGroup ? targetId : PrivateConvId(AuthStore::instance().uid(), targetId))
    , m_isGroup(isGroup)
{
    setObjectName(QStringLiteral("SearchChatRecordBodyPC"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#SearchChatRecordBodyPC{background:#F5F5F5;}"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(14, 12, 14, 14);
    col->setSpacing(12);

    auto *bar = new QHBoxLayout;
    bar->setSpacing(10);
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("searchBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#searchBox{background:white;border-radius:8px;}"));
    box->setFixedHeight(36);
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(10, 0, 8, 0);
    boxRow->setSpacing(6);
    m_field = pcsearch::addField(boxRow, box, QStringLiteral("搜索聊天记录"));
    m_clear = pcsearch::clearButton(box);
    m_clear->setToolTip(QStringLiteral("清空"));
    boxRow->addWidget(m_clear);
    bar->addWidget(box, 1);
    m_button = new PcSearchButton(this);
    bar->addWidget(m_button);
    col->addLayout(bar);

    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("resultCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#resultCard{background:white;border-radius:10px;}"));
    // Shows one of two pages, the message or the list; refresh() chooses between them.
    m_stack = new QStackedLayout(card);
    m_empty = new QLabel(card);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:13px;"));
    m_stack->addWidget(m_empty);
    m_list = new SearchResultList(card);
    m_stack->addWidget(m_list);
    col->addWidget(card, 1);

    // The task that search() returns is dropped here; a QCoro coroutine runs on without it.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { search(); });
    connect(m_button, &QAbstractButton::clicked, this, [this] { search(); });
    connect(m_field, &QLineEdit::textChanged, this, &SearchChatRecordBodyPC::onTextChanged);
    connect(m_clear, &QToolButton::clicked, this, &SearchChatRecordBodyPC::clearField);
    connect(m_list, &SearchResultList::picked, this, &SearchChatRecordBodyPC::jumpToRecord);
    // Sets the first message, hides the clear button and needs all the widgets above to exist.
    refresh();
}

void SearchChatRecordBodyPC::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // After the first frame the field takes the keyboard (the popup focuses it).
    if (auto *dialog = qobject_cast<DialogOverlay *>(ModalOverlay::of(this)))
        dialog->setInitialFocus(m_field);
}

QString SearchChatRecordBodyPC::emptyText() const
{
    if (!m_list->results().isEmpty())
        return {};
    // Judged by the keyword last searched, not by the field, so typing alone does not change the
    // message.
    return m_keyword.isEmpty() ? QStringLiteral("请输入关键字搜索") : QStringLiteral("暂无相关记录");
}

// Derives the page, the message and both buttons from the hits, m_keyword, m_loading and the
// field. Call it after changing any of these.
void SearchChatRecordBodyPC::refresh()
{
    m_empty->setText(emptyText());
    // The cast gives both branches of the choice a common pointer type.
    m_stack->setCurrentWidget(m_list->results().isEmpty() ? static_cast<QWidget *>(m_empty) : m_list);
    m_button->setBusy(m_loading > 0);
    m_clear->setVisible(!m_field->text().isEmpty());
}

void SearchChatRecordBodyPC::showResults(const QList<MessageSearchHit> &hits)
{
    // The list highlights m_keyword, so callers set or clear that field first.
    m_list->setResults(hits, m_keyword);
    refresh();
}

void SearchChatRecordBodyPC::onTextChanged(const QString &text)
{
    // Typing never searches; emptying the field drops what was found.
    if (text.trimmed().isEmpty() && !m_list->results().isEmpty()) {
        m_keyword.clear();
        showResults({});
        return;
    }
    refresh();
}

void SearchChatRecordBodyPC::clearField()
{
    // Clearing text also runs onTextChanged(), which drops the keyword only if there were hits.
    // The two lines below cover a search that found nothing: without them 暂无相关记录 would stay in
    // place of the prompt.
    m_field->clear();
    m_keyword.clear();
    showResults({});
    m_field->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<void> SearchChatRecordBodyPC::search()
{
    auto run = runSearch(m_field->text());
    co_await std::move(run);
}

// Takes the text by value: it then lives in the coroutine and is still valid after the wait.
QCoro::Task<void> SearchChatRecordBodyPC::runSearch(QString text)
{
    text = text.trimmed();
    if (text.isEmpty()) {
        m_keyword.clear();
        showResults({});
        co_return;
    }
    m_keyword = text;
    // A count, not a flag, as searches may overlap: with two running, the first to finish leaves 1
    // and the button stays busy.
    ++m_loading;
    refresh();
    QPointer<SearchChatRecordBodyPC> self(this);
    // Stays empty when the search throws, which is different from an empty list: that one is a
    // real answer and clears the rows.
    std::optional<QList<MessageSearchHit>> hits;
    try {
        auto find = MessageDAO::searchTextInWorker(m_convId, m_isGroup, text);
        hits = co_await std::move(find);
    } catch (const std::exception &e) {
        // The former results stay; nothing is shown.
        qDebug().noquote() << QStringLiteral("❌ 查找聊天记录失败: ") + QString::fromUtf8(e.what());
    }
    // Comes before the count is lowered, since the popup may have been closed during the search.
    if (!self)
        co_return;
    --m_loading;
    // Whichever search finishes last fills the list.
    if (hits)
        m_list->setResults(*hits, text);
    refresh();
}

void SearchChatRecordBodyPC::jumpToRecord(int row)
{
    const QList<MessageSearchHit> &hits = m_list->results();
    // A hit without a positive localSeq offers no place to jump to; the click is ignored and the
    // popup stays open.
    if (row < 0 || row >= hits.size() || hits[row].localSeq <= 0)
        return;
    // Stored as a qint64, which show() reads back with toLongLong().
    ModalOverlay::closeWith(this, QVariant::fromValue(hits[row].localSeq));
}

// ---- SearchChatRecordPopupPC ----

QCoro::Task<std::optional<qint64>> SearchChatRecordPopupPC::show(QWidget *context, qint64 targetId, bool isGroup)
{
    DesktopPopupOptions opts;
    opts.minWidth = 640;
    opts.maxWidth = 820;
    opts.minHeight = 520;
    opts.maxHeight = 760;
    opts.showBack = true;
    auto popup = DesktopPopup::show(context, new SearchChatRecordBodyPC(targetId, isGroup), QStringLiteral("查找聊天记录"),
                                    opts);
    const QVariant result = co_await std::move(popup);
    // An invalid result means closed without a pick. It is tested before the conversion, which
    // would turn it into 0.
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toLongLong();
}

QCoro::Task<void> SearchChatRecordPopupPC::pickAndJump(QWidget *drawer, qint64 targetId, bool isGroup,
                                                       std::function<void()> onClose,
                                                       std::function<void(qint64)> onJumpToSeq)
{
    QPointer<QWidget> self(drawer);
    auto popup = show(drawer, targetId, isGroup);
    const std::optional<qint64> seq = co_await std::move(popup);
    // Neither callback runs if the drawer was deleted meanwhile or nothing was picked.
    if (!self || !seq)
        co_return;
    // Closes first, then jumps. onClose() may delete the drawer, so nothing below uses it: the
    // number and the second callback belong to this coroutine. Either function may be left empty,
    // and calling an empty std::function throws, hence the tests.
    if (onClose)
        onClose();
    if (onJumpToSeq)
        onJumpToSeq(*seq);
}
