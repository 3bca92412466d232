/*
 * Lets the user look up people by ID or phone number and open the details of one found. Typing
 * only offers a tappable search row; Enter, the button or that row start search(), which waits for
 * FriendService and then stores the records. The members m_loading, m_searched and m_results,
 * together with the field's text, decide what refreshResults() rebuilds below the search bar. Any
 * change to them must therefore be followed by a refreshResults() call. A row click goes by index
 * through openRow() to the installed opener or, without one, to the friend drawer.
 */
#include "features_desktop/root/desktop_add_friend_dialog.h"

#include "core/api/friend_service.h"
#include "core/store/avatar_names.h"
#include "utils/shown_text.h"
#include "features_desktop/contacts/friend_detail_drawer.h"
#include "features_desktop/root/popup_dialog.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/app_navigator.h"
#include "widgets/elided_label.h"
#include "widgets/letter_avatar.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Shared by all dialogs of the process. While it is empty, openRow falls back to
// FriendDetailDrawer.
DesktopAddFriendDialog::DetailOpener g_opener;

const QColor kGreen(0x07, 0xC1, 0x60);

// One line of a text from outside or typed (a found user's name, the keyword): cut before any
// layout, elided to its row, never widening it.
QLabel *lineLabel(const QString &text, const QString &style, QWidget *parent)
{
    auto *l = new ElidedLabel(showntext::bounded(text), parent);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(style);
    return l;
}

// A row that runs `onClick` on a left click.
class ClickRow : public QWidget
{
public:
    ClickRow(std::function<void()> onClick, QWidget *parent) : QWidget(parent), m_onClick(std::move(onClick))
    {
        setAttribute(Qt::WA_StyledBackground);
        // A row built with an empty callback keeps the normal cursor and ignores clicks, which is
        // how results without a usable id are shown.
        if (m_onClick)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The pressed widget also receives a release that happens elsewhere, so the position is
        // checked: dragging off the row before letting go cancels the click.
        if (e->button() == Qt::LeftButton && m_onClick && rect().contains(e->position().toPoint()))
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

void DesktopAddFriendDialog::setDetailOpener(DetailOpener opener) { g_opener = std::move(opener); }

// Reads the id from "id", or from "userId" when "id" is absent or null, as an integer or a decimal
// string. {"id":null,"userId":"42"} gives 42, while {"id":"abc","userId":7} gives none, because a
// present "id" is not skipped for being unreadable. Zero and negative numbers are returned as they
// are; callers test for > 0.
std::optional<qint64> DesktopAddFriendDialog::userIdOf(const Json &record)
{
    if (!record.is_object())
        return std::nullopt;
    const char *key = record.contains("id") && !record["id"].is_null() ? "id" : "userId";
    // The record is const, and operator[] on a const object must not be given a missing key, so
    // presence is checked first.
    if (!record.contains(key))
        return std::nullopt;
    const Json &v = record[key];
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_string()) {
        bool ok = false;
        const qint64 id = json::toQString(v.get<std::string>()).toLongLong(&ok);
        // `ok` is false for text that is not entirely a number, such as "12x", and for one too
        // large for 64 bits; both end as no id.
        if (ok)
            return id;
    }
    return std::nullopt;
}

DesktopAddFriendDialog::DesktopAddFriendDialog(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DesktopAddFriendDialog"));
    resize(420, 560);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 8, 16, 12);
    col->setSpacing(10);

    col->addLayout(dialogHeader(this, QStringLiteral("添加好友")));

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("searchBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#searchBar{background:#F3F3F3;border-radius:8px;}"));
    bar->setFixedHeight(40);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(10, 4, 4, 4);
    barRow->setSpacing(6);
    m_field = pcsearch::addField(barRow, bar, QStringLiteral("ID / 手机号"));
    m_clear = pcsearch::clearButton(bar);
    barRow->addWidget(m_clear);
    m_searchButton = new QPushButton(QStringLiteral("搜索"), bar);
    m_searchButton->setFixedSize(64, 32);
    m_searchButton->setCursor(Qt::PointingHandCursor);
    // The disabled style repeats the green so that the button keeps its colour while a search runs
    // and it is disabled.
    m_searchButton->setStyleSheet(QStringLiteral("QPushButton{background:#07C160;color:white;border:none;border-radius:6px;font-size:13px;}"
                                                 "QPushButton:disabled{background:#07C160;}"));
    // A layout inside the button centres the spinner over it; refreshResults() empties the
    // button's text while the spinner shows.
    auto *btnLay = new QHBoxLayout(m_searchButton);
    btnLay->setContentsMargins(0, 0, 0, 0);
    m_buttonSpinner = new Spinner(16, Qt::white, m_searchButton);
    m_buttonSpinner->hide();
    btnLay->addWidget(m_buttonSpinner, 0, Qt::AlignCenter);
    barRow->addWidget(m_searchButton);
    col->addWidget(bar);

    m_resultHost = new QWidget(this);
    m_resultLayout = new QVBoxLayout(m_resultHost);
    m_resultLayout->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_resultHost, 1);

    // textEdited fires for the user's typing only, not for clear() or setText(). An edit makes the
    // last search count as outdated, which brings back the tappable search row.
    connect(m_field, &QLineEdit::textEdited, this, [this] {
        m_searched = false;
        refreshResults();
    });
    // textChanged also fires for changes made by code, so the clear button disappears after
    // clear() as well. Text of blanks alone counts as empty.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &t) { m_clear->setVisible(!t.trimmed().isEmpty()); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { search(m_field->text()); });
    connect(m_searchButton, &QPushButton::clicked, this, [this] { search(m_field->text()); });
    // clear() does not emit textEdited, so the state is reset and redrawn here explicitly.
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_field->clear();
        m_searched = false;
        m_results.clear();
        refreshResults();
    });
    // The dialog hands its focus to the field when it opens.
    setFocusProxy(m_field);
    refreshResults();
}

// `text` is taken by value so that the coroutine owns it across the wait. Blank input sends no
// request and empties the list instead.
QCoro::Task<void> DesktopAddFriendDialog::search(QString text)
{
    const QString keyword = text.trimmed();
    if (keyword.isEmpty()) {
        m_results.clear();
        m_searched = false;
        refreshResults();
        co_return;
    }
    // Only the latest search may fill the list and end the loading state.
    const quint64 seq = ++m_searchSeq;
    // Both flags are set and drawn before the wait, so the spinner is visible while the request is
    // under way.
    m_loading = true;
    m_searched = true;
    refreshResults();
    // The dialog can be destroyed during the wait; the guarded pointer then becomes null.
    QPointer<DesktopAddFriendDialog> self(this);
    QList<Json> found;
    try {
        auto task = FriendService::instance().search(keyword);
        found = co_await std::move(task);
    } catch (const std::exception &) {
        // A failed request ends like one without matches: the list is empty and the "暂无搜索结果" line
        // appears.
        found.clear();
    }
    // `self` must be tested first, since m_searchSeq is a member of the dialog. Enter can start a
    // second search while the first runs: if search 1 answers after search 2 began, 1 != 2 and its
    // records are dropped, leaving the loading state for search 2 to end.
    if (!self || seq != m_searchSeq)
        co_return;
    m_results = found;
    m_loading = false;
    refreshResults();
}

// Finds the rows by the "resultRow" property that refreshResults() puts on them, which leaves out
// the labels, avatars and scroll area parts. Sorting by that number makes entry i belong to
// m_results[i]. The list is empty unless results are on display.
QList<QWidget *> DesktopAddFriendDialog::resultRows() const
{
    QList<QWidget *> rows;
    for (QWidget *w : m_resultHost->findChildren<QWidget *>())
        if (w->property("resultRow").isValid())
            rows.append(w);
    std::sort(rows.begin(), rows.end(),
              [](QWidget *a, QWidget *b) { return a->property("resultRow").toInt() < b->property("resultRow").toInt(); });
    return rows;
}

// Takes a position in m_results and does nothing when it is out of range.
void DesktopAddFriendDialog::openRow(int index)
{
    if (index < 0 || index >= m_results.size())
        return;
    const std::optional<qint64> uid = userIdOf(m_results[index]);
    if (!uid || *uid <= 0)
        return; // no usable id: there is no one to show
    if (g_opener)
        g_opener(this, *uid);
    else
        FriendDetailDrawer::show(this, *uid);
}

// Rebuilds the area below the search bar from the current state and records the choice in m_area.
// The order of the tests matters: loading wins over everything, then typed text not yet searched,
// then a search without matches, then the blank start.
void DesktopAddFriendDialog::refreshResults()
{
    m_searchButton->setEnabled(!m_loading);
    m_searchButton->setText(m_loading ? QString() : QStringLiteral("搜索"));
    m_buttonSpinner->setVisible(m_loading);
    while (QLayoutItem *item = m_resultLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QString typed = m_field->text().trimmed();
    if (m_loading) {
        m_area = Area::Loading;
        m_resultLayout->addWidget(new Spinner(28, kGreen, m_resultHost), 1, Qt::AlignCenter);
    } else if (!m_searched && !typed.isEmpty()) {
        m_area = Area::Hint;
        // The callback reads the field when clicked, so it searches the text as it stands then,
        // not the shortened text on the label.
        auto *row = new ClickRow([this] { search(m_field->text()); }, m_resultHost);
        row->setObjectName(QStringLiteral("tapToSearch"));
        row->setFixedHeight(48);
        auto *lay = new QHBoxLayout(row);
        lay->setContentsMargins(8, 0, 8, 0);
        lay->setSpacing(8);
        auto *icon = new QLabel(row);
        icon->setPixmap(lineIcon(LineIcon::Search, 18, kGreen));
        lay->addWidget(icon);
        lay->addWidget(plainLabel(QStringLiteral("搜索："), QStringLiteral("font-size:14px;color:#1F1F1F;"), row));
        QLabel *what = lineLabel(m_field->text(), QStringLiteral("font-size:14px;color:#07C160;"), row);
        what->setObjectName(QStringLiteral("tapToSearchText"));
        lay->addWidget(what, 1);
        // Makes the icon and labels let the mouse through to the row, which handles the click. The
        // loop reaches only children that exist already, so it has to come after they are all
        // added.
        for (QWidget *w : row->findChildren<QWidget *>())
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_resultLayout->addWidget(row);
        m_resultLayout->addStretch(1);
    } else if (m_searched && m_results.isEmpty()) {
        m_area = Area::Empty;
        QLabel *none = plainLabel(QStringLiteral("暂无搜索结果"), QStringLiteral("color:#9E9E9E;font-size:13px;"), m_resultHost);
        none->setAlignment(Qt::AlignCenter);
        m_resultLayout->addWidget(none, 1);
    } else if (m_results.isEmpty()) {
        m_area = Area::None;
        m_resultLayout->addStretch(1);
    } else {
        m_area = Area::List;
        auto *scroll = new QScrollArea(m_resultHost);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        styleThinScrollBar(scroll);
        // Needs no parent here, because setWidget() below hands it to the scroll area.
        auto *list = new QWidget();
        auto *listCol = new QVBoxLayout(list);
        listCol->setContentsMargins(0, 0, 0, 0);
        listCol->setSpacing(0);
        for (int i = 0; i < m_results.size(); ++i) {
            const Json &r = m_results[i];
            const std::optional<qint64> uid = userIdOf(r);
            const bool openable = uid && *uid > 0;
            // The callback holds an index, not the record. That index stays right because each
            // place that replaces or clears m_results rebuilds the rows straight afterwards.
            auto *row = new ClickRow(openable ? std::function<void()>([this, i] { openRow(i); }) : std::function<void()>(), list);
            row->setProperty("resultRow", i);
            row->setFixedHeight(60);
            row->setStyleSheet(QStringLiteral("ClickRow:hover{background:#F5F5F5;}"));
            auto *lay = new QHBoxLayout(row);
            lay->setContentsMargins(8, 0, 8, 0);
            lay->setSpacing(10);
            // get_ref needs a value that really is a string, hence the type test; a missing name
            // or one of another type becomes "未知用户".
            const QString nickname = r.is_object() && r.contains("nickname") && r["nickname"].is_string()
                                         ? showntext::boundedUtf8(r["nickname"].get_ref<const std::string &>())
                                         : QStringLiteral("未知用户");
            const QString avatar = r.is_object() ? json::str(r, "avatar") : QString();
            // A record without a readable id is still listed, with 0 as the id for its avatar
            // name.
            lay->addWidget(new LetterAvatar(avatarname::person(uid.value_or(0), nickname), 44, avatar, row));
            QLabel *name = lineLabel(nickname, QStringLiteral("font-size:14px;color:#1F1F1F;"), row);
            name->setObjectName(QStringLiteral("resultName"));
            lay->addWidget(name, 1);
            for (QWidget *w : row->findChildren<QWidget *>())
                w->setAttribute(Qt::WA_TransparentForMouseEvents);
            listCol->addWidget(row);
        }
        // Takes up the spare height so that a few rows stay at the top instead of spreading out.
        listCol->addStretch(1);
        scroll->setWidget(list);
        m_resultLayout->addWidget(scroll, 1);
    }
}
