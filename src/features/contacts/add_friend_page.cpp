/*
 * Builds two pages: a menu whose box and rows open other pages, and a user search with three
 * stacked bodies. In the search page, text from the field, the search row or the opening keyword
 * goes to search(), which waits for the server, stores the answer in m_results and has
 * rebuildResults() turn it into rows. showBody() then picks the visible body from m_loading,
 * m_searched and the field's text, so it has to run after a change to any of these. m_query
 * numbers the searches, which lets a late answer be told from the current one.
 */
#include "features/contacts/add_friend_page.h"

#include "core/api/friend_service.h"
#include "core/auth/auth_store.h"
#include "core/store/avatar_names.h"
#include "features/discover/scan_qr_code_page.h"
#include "features/friend/friend_detail_page.h"
#include "features/profile/my_qr_code_page.h"
#include "utils/bidi.h"
#include "utils/shown_text.h"
#include "widgets/app_navigator.h"
#include "widgets/elided_label.h"
#include "widgets/letter_avatar.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_icons.h"
#include "widgets/mobile_page.h"
#include "widgets/mobile_search_bar.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/pressable.h"
#include "widgets/search_entry.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

namespace {

// Takes over a page that has no parent yet: the navigator gets it, and when `from` has no
// navigator the page is deleted here, since nothing else would own it. Callers must not touch the
// page afterwards.
void pushFrom(QWidget *from, QWidget *page)
{
    if (AppNavigator *nav = AppNavigator::of(from))
        nav->push(page);
    else
        delete page;
}

QLabel *plain(const QString &text, const QString &style, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // A QLabel otherwise guesses the format from its content, and text that looks like markup
    // would be rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(style);
    return l;
}

// A pressable row: icon, 12 px, the title; darkens while pressed.
Pressable *entryRow(const QPixmap &icon, const QString &title, std::function<void()> tap, QWidget *parent)
{
    auto *row = new Pressable(parent);
    row->setAccessibleName(title);
    row->setFixedHeight(54);
    row->setPressedShade(Theme::color(Theme::kPressShade));
    row->setOnTap(std::move(tap));
    auto *lay = new QHBoxLayout(row);
    lay->setContentsMargins(16, 0, 16, 0);
    lay->setSpacing(12);
    auto *i = new QLabel(row);
    i->setPixmap(icon);
    // Icon, title and chevron let the mouse through, so a press anywhere on the row reaches the
    // Pressable itself.
    i->setAttribute(Qt::WA_TransparentForMouseEvents);
    lay->addWidget(i);
    QLabel *t = plain(title, QStringLiteral("font-size:16px;color:#1A1A1A;"), row);
    t->setAttribute(Qt::WA_TransparentForMouseEvents);
    lay->addWidget(t, 1);
    auto *chevron = new QLabel(row);
    chevron->setPixmap(mobileIcon(MobileIcon::ChevronRight, 18, Theme::color(Theme::kTextHint)));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    lay->addWidget(chevron);
    return row;
}

} // namespace

// Stacks the search box and a white block of two rows, with a stretch below that keeps them at the
// top. Target pages are created inside the tap handlers, so opening this page builds none of them
// and each tap gets a fresh one.
AddFriendPage::AddFriendPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AddFriendPage"));
    QVBoxLayout *col = mobilepage::column(this, Theme::color(Theme::kPageBackground),
                                          new MobileAppBar(QStringLiteral("添加朋友")));
    auto *box = new QWidget(this);
    mobilepage::fill(box, Qt::white);
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(12, 8, 12, 12);
    auto *search = new SearchEntry(QStringLiteral("ID/手机号"), QColor(0xF2, 0xF2, 0xF2), 40, box);
    search->setObjectName(QStringLiteral("addFriendSearchEntry"));
    search->setOnTap([this] { pushFrom(this, new AddFriendSearchPage()); });
    m_search = search;
    boxRow->addWidget(search);
    col->addWidget(box);
    col->addSpacing(10);

    auto *block = new QWidget(this);
    mobilepage::fill(block, Qt::white);
    auto *blockCol = new QVBoxLayout(block);
    blockCol->setContentsMargins(0, 0, 0, 0);
    blockCol->setSpacing(0);
    const QColor ink = Theme::color(Theme::kTextPrimary);
    m_scan = entryRow(mobileIcon(MobileIcon::Scanner, 22, ink), QStringLiteral("扫码二维码"),
                      [this] { pushFrom(this, new ScanQRCodePage()); }, block);
    blockCol->addWidget(m_scan);
    auto *divider = new QWidget(block);
    divider->setFixedHeight(1);
    // The line starts under the title: 16 px row margin + 22 px icon + 12 px gap = 50 px. Change
    // it together with entryRow's layout.
    divider->setStyleSheet(QStringLiteral("background:#EDEDED;margin-left:50px;"));
    blockCol->addWidget(divider);
    m_myCode = entryRow(lineIcon(LineIcon::QrCode, 22, ink), QStringLiteral("我的二维码"),
                        [this] { pushFrom(this, new MyQRCodePage()); }, block);
    blockCol->addWidget(m_myCode);
    col->addWidget(block);
    col->addStretch(1);
}

// Builds the stack first, then connects the signals, then sets the keyword. The order matters:
// setting a non-empty keyword fires onTextChanged() at once, and that already uses the stack and
// the search row's label. The bodies are addressed by position, so they must be added as progress,
// results, search row.
AddFriendSearchPage::AddFriendSearchPage(const QString &initialKeyword, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AddFriendSearchPage"));
    QVBoxLayout *col = mobilepage::column(this, Theme::color(Theme::kPageBackground), nullptr);
    m_bar = new MobileSearchBar(QStringLiteral("ID/手机号"), true, this);
    col->addWidget(m_bar);
    m_stack = new QStackedWidget(this);
    col->addWidget(m_stack, 1);

    auto *progress = new QWidget(m_stack);
    auto *progressCol = new QVBoxLayout(progress);
    progressCol->addWidget(new Spinner(28, Theme::color(Theme::kGreen), progress), 0, Qt::AlignCenter);
    m_stack->addWidget(progress);

    auto *scroll = new QScrollArea(m_stack);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleThinScrollBar(scroll);
    m_resultsView = new QWidget(scroll);
    m_resultsView->setObjectName(QStringLiteral("searchResults"));
    mobilepage::fill(m_resultsView, Theme::color(Theme::kPageBackground));
    m_resultsCol = new QVBoxLayout(m_resultsView);
    m_resultsCol->setContentsMargins(0, 0, 0, 0);
    m_resultsCol->setSpacing(0);
    // Created once and kept for the page's life; rebuildResults() moves it in and out of the
    // column instead of recreating it.
    m_noResults = plain(QStringLiteral("暂无搜索结果"), QStringLiteral("color:#9E9E9E;font-size:14px;"), m_resultsView);
    m_noResults->setObjectName(QStringLiteral("noResults"));
    m_noResults->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll->setWidget(m_resultsView);
    m_stack->addWidget(scroll);

    auto *rowHost = new QWidget(m_stack);
    auto *rowCol = new QVBoxLayout(rowHost);
    rowCol->setContentsMargins(0, 0, 0, 0);
    auto *row = new Pressable(rowHost);
    row->setObjectName(QStringLiteral("searchForRow"));
    row->setFixedHeight(60);
    row->setBackground(Qt::white);
    row->setPressedShade(Theme::color(Theme::kPressShade));
    // Reads the field when tapped, so the search uses the text as it stands then.
    row->setOnTap([this] { search(m_bar->edit()->text()); });
    auto *rowLay = new QHBoxLayout(row);
    rowLay->setContentsMargins(16, 0, 16, 0);
    rowLay->setSpacing(12);
    auto *tile = new QLabel(row);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background:#07C160;border-radius:6px;"));
    tile->setPixmap(lineIcon(LineIcon::Search, 22, Qt::white));
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    rowLay->addWidget(tile);
    m_searchText = new QLabel(row);
    // Rich text, because the prefix and the keyword have different colours; showBody() therefore
    // escapes what the user typed.
    m_searchText->setTextFormat(Qt::RichText);
    m_searchText->setAttribute(Qt::WA_TransparentForMouseEvents);
    rowLay->addWidget(m_searchText, 1);
    m_searchRow = row;
    rowCol->addWidget(row);
    rowCol->addStretch(1);
    m_stack->addWidget(rowHost);

    connect(m_bar->edit(), &QLineEdit::textChanged, this, &AddFriendSearchPage::onTextChanged);
    connect(m_bar, &MobileSearchBar::submitted, this, [this](const QString &text) { search(text); });
    connect(m_bar, &MobileSearchBar::cleared, this, [this] {
        ++m_query; // a reply still on its way answers nothing now
        m_loading = false;
        m_searched = false;
        m_results.clear();
        rebuildResults();
        showBody();
    });

    m_bar->edit()->setText(initialKeyword);
    m_searched = false;
    // An empty keyword changes no text and so fires no signal; these two calls set up the first
    // body in that case too.
    rebuildResults();
    showBody();
    QPointer<AddFriendSearchPage> self(this);
    const QString keyword = initialKeyword.trimmed();
    // Waits for the event loop, so focus and search start after the constructor has returned and
    // its caller could push the page; search() drops results for a page that is not open. A
    // keyword of spaces only sets the focus.
    QTimer::singleShot(0, this, [self, keyword] {
        if (!self)
            return;
        self->m_bar->edit()->setFocus();
        if (!keyword.isEmpty())
            self->search(keyword);
    });
}

// The key's presence decides, not its value: {"id": 0, "userId": 7} is read through "id", and
// "userId" is not consulted.
qint64 AddFriendSearchPage::resultId(const Json &record)
{
    if (record.is_object() && record.contains("id"))
        return json::int64(record, "id", 0);
    return json::int64(record, "userId", 0);
}

int AddFriendSearchPage::bodyIndex() const { return m_stack->currentIndex(); }

// Typing does not stop a running search. Its progress body stays, and its answer still fills
// m_results; but as m_searched is now false, a non-blank field then shows the search row rather
// than those results.
void AddFriendSearchPage::onTextChanged()
{
    // The results stay, but no longer belong to the text in the field.
    m_searched = false;
    showBody();
}

// Loading wins over everything; then a finished search or a blank field shows the results body;
// other text shows the search row. After a search for "ab", typing "abc" clears m_searched and so
// leads to the row, while deleting all the text leads back to the results body.
void AddFriendSearchPage::showBody()
{
    const QString text = m_bar->edit()->text();
    if (m_loading) {
        m_stack->setCurrentIndex(0);
    } else if (m_searched || text.trimmed().isEmpty()) {
        m_stack->setCurrentIndex(1);
    } else {
        m_searchText->setText(QStringLiteral("<span style=\"font-size:16px;color:#1A1A1A;\">搜索：</span>"
                                             "<span style=\"font-size:16px;color:#07C160;font-weight:600;\">%1</span>")
                                  .arg(text.toHtmlEscaped()));
        m_stack->setCurrentIndex(2);
    }
}

void AddFriendSearchPage::rebuildResults()
{
    // takeAt() hands over the layout item but not its widget, so both are disposed of separately.
    // Spacers have no widget, and m_noResults must survive for later calls.
    while (QLayoutItem *item = m_resultsCol->takeAt(0)) {
        if (QWidget *w = item->widget(); w && w != m_noResults)
            w->deleteLater();
        delete item;
    }
    // Out of the layout the label is still a child of the results view, so it has to be hidden or
    // it would show among the rows.
    m_noResults->setVisible(m_results.isEmpty());
    if (m_results.isEmpty()) {
        m_resultsCol->addSpacing(60);
        m_resultsCol->addWidget(m_noResults);
        m_resultsCol->addStretch(1);
        return;
    }
    for (const Json &r : std::as_const(m_results)) {
        // Any user's nickname from the server: only its start is decoded and laid out.
        const auto nick = r.is_object() ? r.find("nickname") : r.end();
        // A record that is not an object, has no nickname or holds something other than a string
        // there gets the fallback name. Taking a reference avoids copying a long nickname before
        // it is cut.
        const QString name = nick != r.end() && nick->is_string()
                                 ? showntext::boundedUtf8(nick->get_ref<const std::string &>())
                                 : QStringLiteral("未知用户");
        const qint64 id = resultId(r);
        auto *row = new Pressable(m_resultsView);
        row->setObjectName(QStringLiteral("searchResult"));
        row->setAccessibleName(name);
        row->setFixedHeight(64);
        row->setBackground(Qt::white);
        row->setPressedShade(Theme::color(Theme::kPressShade));
        // Captures the id by value, because m_results may be replaced while the row exists.
        row->setOnTap([this, id] { pushFrom(this, new FriendDetailPage(id)); });
        auto *lay = new QHBoxLayout(row);
        lay->setContentsMargins(16, 0, 16, 0);
        lay->setSpacing(12);
        auto *avatar = new LetterAvatar(avatarname::person(id, name), 44, json::str(r, "avatar"), row);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        lay->addWidget(avatar);
        auto *label = new ElidedLabel(bidi::isolate(name), row);
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(QStringLiteral("font-size:16px;color:#1A1A1A;"));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        lay->addWidget(label, 1);
        // The column was emptied above, so the count is 0 for the first record alone: three
        // results get two dividers. The 72 px indent matches the name's start: 16 px margin + 44
        // px avatar + 12 px gap.
        if (m_resultsCol->count() > 0) {
            // A thin divider between two rows, indented 72 px.
            auto *divider = new QWidget(m_resultsView);
            mobilepage::fill(divider, Qt::white);
            auto *dividerRow = new QHBoxLayout(divider);
            dividerRow->setContentsMargins(72, 0, 0, 0);
            auto *line = new QWidget(divider);
            line->setFixedHeight(1);
            mobilepage::fill(line, QColor(0xED, 0xED, 0xED));
            dividerRow->addWidget(line);
            m_resultsCol->addWidget(divider);
        }
        m_resultsCol->addWidget(row);
    }
    m_resultsCol->addStretch(1);
}

// Runs synchronously up to the co_await, so the progress body is up when the caller gets control
// back. The text is taken by value because the coroutine can outlive the caller's string. After
// the wait the page may be gone, hence the guarded pointer.
QCoro::Task<void> AddFriendSearchPage::search(QString text)
{
    const QString keyword = text.trimmed();
    if (keyword.isEmpty()) {
        m_results.clear();
        m_searched = false;
        rebuildResults();
        showBody();
        co_return;
    }
    QPointer<AddFriendSearchPage> self(this);
    // The account at the start is remembered, so an answer that arrives after a switch of user is
    // not shown to the next one.
    const qint64 me = AuthStore::instance().uid();
    // Only the newest query's answer counts: an older reply that comes late is dropped.
    const quint64 query = ++m_query;
    m_loading = true;
    m_searched = true;
    showBody();
    try {
        auto task = FriendService::instance().search(keyword);
        QList<Json> found = co_await std::move(task);
        if (self && query == m_query && AppNavigator::isOpen(self) && AuthStore::instance().uid() == me) {
            // Caps the rows built: of 350 users found, the first 200 are kept.
            m_results = found.mid(0, kMaxResults);
            rebuildResults();
        }
    } catch (const std::exception &) {
        // No reply: no message; the previous results stay.
    }
    // The pointer is tested first, since m_query belongs to a page that may be destroyed. An
    // outdated search leaves m_loading alone, as it now belongs to the newer search or was reset
    // by clearing the field. A failed current search does get past here, so its progress body
    // ends.
    if (!self || query != m_query)
        co_return;
    m_loading = false;
    showBody();
}
