/*
 * Lets the user pick friends, type a group name and send the creation request. The constructor
 * builds the widgets and then loads the friends, either right there or on a worker; both ways meet
 * in applyFriends, which fills m_all and the arrays parallel to it. Searching changes only
 * m_shownIdx, a list of positions in those arrays, and rebuildList turns it into list entries and
 * index letters. Choosing goes through toggle, which edits m_selected and the member rows.
 * createGroup sends that selection, and setBusy locks the button while a load or a request runs.
 */
#include "features_desktop/root/desktop_create_group_dialog.h"

#include "core/api/group_create.h"
#include "core/auth/auth_store.h"
#include "core/db/db_helper.h"
#include "core/db/friend_dao.h"
#include "core/db/worker_connection.h"
#include "features_desktop/root/friend_picker_list.h"
#include "features_desktop/root/popup_dialog.h"
#include "utils/pinyin.h"
#include "widgets/grapheme_limit.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/app_navigator.h"
#include "widgets/letter_avatar.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/spinner.h"
#include "widgets/top_toast.h"
#include "utils/background_pool.h"
#include "utils/shown_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>
#include <algorithm>
#include <numeric>

namespace {

// The list widget's own measures, so the offsets added up in letterOffsets use the same numbers as
// the list.
constexpr int kHeaderHeight = FriendPickerList::kHeaderHeight;
constexpr int kRowHeight = FriendPickerList::kRowHeight;
constexpr int kRowSpacing = FriendPickerList::kRowSpacing;
// Above this many names not yet converted to pinyin, the list is prepared on a worker;
// above this many friends, it is also read there.
constexpr int kColdNamesOnWorker = 100;
constexpr int kRowsOnWorker = 200;
const QString kHash = QStringLiteral("#");

// A key that holds JSON null counts as absent, so a null name falls through to the placeholder in
// prepareFriends.
bool present(const Json &r, const char *key) { return r.contains(key) && !r[key].is_null(); }

// A field as a row shows it: a name from outside may be megabytes, each reading, pinyin and
// sort key of which would copy them again while the dialog opens.
QString text(const Json &r, const char *key)
{
    if (!present(r, key))
        return {};
    // The string is read by reference, so only the bounded part is copied. Other types are shown
    // as their JSON text: the number 42 becomes "42".
    const Json &v = r[key];
    return v.is_string() ? showntext::boundedUtf8(v.get_ref<const std::string &>()) : json::toQString(v.dump());
}

QString displayNameOf(const Json &r) { return text(r, "displayName"); }
// An empty or missing letter counts as "#", so callers never have to handle an empty one.
QString letterOf(const Json &r)
{
    const QString l = text(r, "indexLetter");
    return l.isEmpty() ? kHash : l;
}

// Goes through text(), so an id stored as 42 or as "42" gives 42. A missing, empty or non-integer
// value gives 0.
qint64 uidOf(const Json &r)
{
    bool ok = false;
    const qint64 uid = text(r, "friend_id").toLongLong(&ok);
    return ok ? uid : 0;
}

// A widget that runs `onPress` on a left press.
class PressArea : public QWidget
{
public:
    PressArea(std::function<void()> onPress, QWidget *parent) : QWidget(parent), m_onPress(std::move(onPress)) {}

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && m_onPress)
            m_onPress();
    }

private:
    std::function<void()> m_onPress;
};

// The style is bound to the object name; without that selector the border and rounding would also
// reach the widgets placed inside the card.
QWidget *card(QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("groupCard"));
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("#groupCard{background:white;border:1px solid #EDEDED;border-radius:10px;}"));
    return w;
}

} // namespace

// Adds the derived fields to every record and returns the records in list order. It touches no
// member, which lets prepareOnWorker call it off the window's thread. A remark wins over the name;
// the placeholder is used only when the remark is empty and the name is absent or null.
QList<Json> DesktopCreateGroupDialog::prepareFriends(QList<Json> rows)
{
    struct SortKey {
        QString letter;
        QString pinyin;
    };
    // Parallel to rows: keys[i] belongs to rows[i]. An empty letter is already "#" here, while the
    // record keeps it empty and letterOf maps it later.
    QVector<SortKey> keys;
    keys.reserve(rows.size());
    for (Json &r : rows) {
        const QString remark = text(r, "remark");
        const QString name = !remark.isEmpty() ? remark : present(r, "name") ? text(r, "name") : QStringLiteral("未知");
        const QString py = pinyin::toneless(name).remove(u' ');
        const QString letter = pinyin::indexLetter(name);
        r["displayName"] = json::toStd(name);
        r["pinyin"] = json::toStd(py);
        r["indexLetter"] = json::toStd(letter);
        keys.append({letter.isEmpty() ? kHash : letter, py});
    }
    // Sorted through an index, so no comparison reads the records again.
    QVector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so friends with the same letter and pinyin keep the order they were read in.
    std::stable_sort(order.begin(), order.end(), [&keys](int ia, int ib) {
        const SortKey &a = keys[ia], &b = keys[ib];
        // "#" is U+0023 and would sort before "A" by plain comparison. When exactly one side is
        // "#", the other side goes first: for "B" and "#" this returns true, for "#" and "B"
        // false.
        if ((a.letter == kHash) != (b.letter == kHash))
            return b.letter == kHash;
        if (a.letter == b.letter)
            return a.pinyin < b.pinyin;
        return a.letter < b.letter;
    });
    QList<Json> sorted;
    sorted.reserve(rows.size());
    // Every index occurs once in the order, so each record is moved out exactly once; rows must
    // not be read after this loop.
    for (int i : order)
        sorted.append(std::move(rows[i]));
    return sorted;
}

// Walks the rows as the list stacks them: a header wherever the letter differs from the row
// before, then the row and its spacing. For letters A, A, B, A starts at 0 and B at kHeaderHeight
// + 2 * (kRowHeight + kRowSpacing). It expects rows already sorted by letter.
QMap<QString, int> DesktopCreateGroupDialog::letterOffsets(const QList<Json> &shown)
{
    QMap<QString, int> out;
    int y = 0;
    for (int i = 0; i < shown.size(); ++i) {
        const QString l = letterOf(shown[i]);
        if (i == 0 || l != letterOf(shown[i - 1])) {
            // The first header of a letter wins; a later run of the same letter still adds its
            // height but does not move the offset.
            if (!out.contains(l))
                out.insert(l, y);
            y += kHeaderHeight;
        }
        y += kRowHeight + kRowSpacing;
    }
    return out;
}

QStringList DesktopCreateGroupDialog::indexLetters(const QList<Json> &shown)
{
    QSet<QString> letters;
    for (const Json &r : shown)
        letters.insert(letterOf(r));
    // Taken out before the sort, which would put "#" ahead of "A", and appended again at the end.
    const bool hash = letters.remove(kHash);
    QStringList out(letters.cbegin(), letters.cend());
    out.sort();
    if (hash)
        out.append(kHash);
    return out;
}

// Builds the two cards and ends with loadFriends. That call has to stay last: a short list is
// applied before it returns, and this already uses the stack, the index bar, the count, the member
// column and the button.
DesktopCreateGroupDialog::DesktopCreateGroupDialog(OnCreated onCreated, QWidget *parent)
    : QWidget(parent), m_onCreated(std::move(onCreated))
{
    setObjectName(QStringLiteral("DesktopCreateGroupDialog"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#DesktopCreateGroupDialog{background:#F5F5F5;}"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 8, 16, 16);
    col->setSpacing(10);

    col->addLayout(dialogHeader(this, QStringLiteral("发起群聊")));

    auto *cards = new QHBoxLayout();
    cards->setSpacing(12);
    col->addLayout(cards, 1);

    // Left: search and the friend list with its index bar.
    QWidget *left = card(this);
    left->setFixedWidth(420);
    auto *leftCol = new QVBoxLayout(left);
    leftCol->setContentsMargins(0, 0, 0, 0);
    leftCol->setSpacing(0);
    auto *searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(12, 8, 12, 8);
    searchRow->setSpacing(6);
    m_search = pcsearch::addField(searchRow, left, QStringLiteral("搜索好友"));
    // Of its two fields the search takes the keys when the dialog opens: friends are picked first.
    setFocusProxy(m_search);
    leftCol->addLayout(searchRow);
    auto *line = new QWidget(left);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background:#EDEDED;"));
    leftCol->addWidget(line);

    auto *listHost = new QWidget(left);
    m_listStack = new QStackedLayout(listHost);
    m_list = new FriendPickerList(listHost);
    connect(m_list, &FriendPickerList::toggleRequested, this, &DesktopCreateGroupDialog::toggle);
    // The order of the two pages matters: setBusy selects them by number, 0 for the list and 1 for
    // the spinner.
    m_listStack->addWidget(m_list);
    auto *spinnerHost = new QWidget(listHost);
    auto *spinnerLay = new QVBoxLayout(spinnerHost);
    spinnerLay->addWidget(new Spinner(28, QColor(0x07, 0xC1, 0x60), spinnerHost), 0, Qt::AlignCenter);
    m_listStack->addWidget(spinnerHost);
    leftCol->addWidget(listHost, 1);

    // The bar and the bubble are children of the host but belong to no layout, since they float
    // over the list. eventFilter places them.
    m_indexBar = new QWidget(listHost);
    m_indexBar->setObjectName(QStringLiteral("indexBar"));
    new QVBoxLayout(m_indexBar);
    m_indexBar->layout()->setContentsMargins(0, 0, 0, 0);
    m_indexBar->layout()->setSpacing(0);
    m_bubble = new QLabel(listHost);
    m_bubble->setFixedSize(78, 78);
    m_bubble->setAlignment(Qt::AlignCenter);
    m_bubble->setStyleSheet(QStringLiteral("background:rgba(0,0,0,150);border-radius:10px;color:white;font-size:34px;font-weight:bold;"));
    m_bubble->hide();
    // Installed after both floating widgets exist, because the filter uses them without a null
    // check.
    listHost->installEventFilter(this);
    cards->addWidget(left);

    // Right: the group's name, the chosen members and the button.
    QWidget *right = card(this);
    auto *rightCol = new QVBoxLayout(right);
    rightCol->setContentsMargins(14, 14, 14, 14);
    rightCol->setSpacing(10);
    rightCol->addWidget(plainLabel(QStringLiteral("群聊信息"), QStringLiteral("color:#888888;font-size:12px;font-weight:bold;"), right));
    m_name = new QLineEdit(right);
    m_name->setPlaceholderText(QStringLiteral("群名称"));
    graphemelimit::attach(m_name, 20); // characters as the user counts them, not UTF-16 units
    m_name->setStyleSheet(QStringLiteral("QLineEdit{background:#F5F5F5;border:none;border-radius:6px;padding:8px 10px;font-size:13px;}"));
    rightCol->addWidget(m_name);
    auto *countRow = new QHBoxLayout();
    countRow->addWidget(plainLabel(QStringLiteral("已选择"), QStringLiteral("font-size:13px;color:#1F1F1F;"), right));
    countRow->addStretch(1);
    m_count = plainLabel(QStringLiteral("0人"), QStringLiteral("font-size:13px;color:#888888;"), right);
    countRow->addWidget(m_count);
    rightCol->addLayout(countRow);
    auto *selScroll = new QScrollArea(right);
    selScroll->setFrameShape(QFrame::NoFrame);
    selScroll->setWidgetResizable(true);
    // The chosen friends lie on the viewport's grey box; the bar's track continues it.
    styleThinScrollBar(selScroll, selScroll->viewport()->palette().color(selScroll->viewport()->backgroundRole()));
    m_selectionBody = new QWidget();
    m_selectionBody->setStyleSheet(QStringLiteral("background:transparent;"));
    auto *selCol = new QVBoxLayout(m_selectionBody);
    selCol->setContentsMargins(0, 0, 0, 0);
    selCol->setSpacing(0);
    m_noneSelected = plainLabel(QStringLiteral("暂未选择"), QStringLiteral("color:#9E9E9E;font-size:13px;"), m_selectionBody);
    m_noneSelected->setAlignment(Qt::AlignCenter);
    selCol->addWidget(m_noneSelected, 1);
    // The last item of this column must remain this stretch. Member rows are inserted just before
    // it, and updateSelectionSummary changes its factor by position.
    selCol->addStretch(0);
    selScroll->setWidget(m_selectionBody);
    rightCol->addWidget(selScroll, 1);
    m_create = new QPushButton(QStringLiteral("创建群聊"), right);
    m_create->setFixedHeight(40);
    m_create->setCursor(Qt::PointingHandCursor);
    m_create->setStyleSheet(QStringLiteral("QPushButton{background:#07C160;color:white;border:none;border-radius:10px;font-size:14px;}"
                                           "QPushButton:disabled{background:#9ADBB8;}"));
    // The returned task is dropped; a QCoro task starts at once and runs on without its owner.
    connect(m_create, &QPushButton::clicked, this, [this] { createGroup(); });
    rightCol->addWidget(m_create);
    cards->addWidget(right, 1);

    connect(m_search, &QLineEdit::textChanged, this, &DesktopCreateGroupDialog::onSearchChanged);
    loadFriends();
}

// Watches the list's host, not this dialog. A resize arrives from Qt, a layout request also from
// rebuildIndexBar when the letters change. The event is passed on, so the host's own layout still
// sees it.
bool DesktopCreateGroupDialog::eventFilter(QObject *obj, QEvent *e)
{
    // Index bar along the right edge, centred; the bubble centred on the list.
    if (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest) {
        auto *host = static_cast<QWidget *>(obj);
        // The size has to be settled first, as the position is derived from it. For a host of 400
        // x 500 px and a bar of 22 x 468 px (26 cells of 18 px), x is 400 - 8 - 22 = 370 and y is
        // (500 - 468) / 2 = 16.
        m_indexBar->adjustSize();
        m_indexBar->move(host->width() - 8 - m_indexBar->width(), (host->height() - m_indexBar->height()) / 2);
        m_indexBar->raise();
        m_bubble->move((host->width() - m_bubble->width()) / 2, (host->height() - m_bubble->height()) / 2);
    }
    return QWidget::eventFilter(obj, e);
}

// Chooses between three ways: read and sort on a worker, read here and sort on a worker, or do
// both here. The busy state set first is ended by applyFriends in each case. A failed read here is
// logged and leaves rows empty, so the dialog opens with an empty list instead of staying on the
// spinner.
void DesktopCreateGroupDialog::loadFriends()
{
    setBusy(true);
    const qint64 owner = AuthStore::instance().uid();
    QList<Json> rows;
    try {
        // A long list is read and sorted on a worker with a connection of its own while the
        // spinner shows: 2 000 rows took tens of ms on the window's thread.
        const QString file = DBHelper::instance().isOpen() ? DBHelper::instance().database().databaseName() : QString();
        // With the database closed the file name is empty, so the count query is skipped.
        if (!file.isEmpty() && FriendDAO().count(owner) > kRowsOnWorker) {
            prepareOnWorker({}, file, owner);
            return;
        }
        rows = FriendDAO().loadAll(owner, FriendDAO::Texts::Shown);
    } catch (const std::exception &e) {
        qWarning().noquote() << "❌ 加载好友失败:" << e.what();
    }
    // Names are normally converted ahead (when the friend store changed); many new ones
    // are converted on a worker while the spinner shows.
    int cold = 0;
    // Tests the text prepareFriends will convert, remark before name; another choice here would
    // look up the wrong cache entry. Counting stops at the 101st unconverted name, since more
    // would not change the decision.
    for (const Json &r : std::as_const(rows)) {
        const QString remark = text(r, "remark");
        if (!pinyin::isCached(!remark.isEmpty() ? remark : text(r, "name")) && ++cold > kColdNamesOnWorker)
            break;
    }
    if (cold > kColdNamesOnWorker) {
        prepareOnWorker(std::move(rows), QString(), owner);
        return;
    }
    applyFriends(prepareFriends(std::move(rows)));
}

// An empty file means rows are already read and only need sorting. The parameters are taken by
// value because the coroutine outlives the call that started it.
QCoro::Task<void> DesktopCreateGroupDialog::prepareOnWorker(QList<Json> rows, QString file, qint64 owner)
{
    QPointer<DesktopCreateGroupDialog> self(this);
    // The job captures no pointer to the dialog, so it can finish after the dialog is gone.
    // Exceptions end inside it: a failed read is logged and yields an empty list, which still
    // releases the busy state.
    QFuture<QList<Json>> work = QtConcurrent::run(backgroundPool(), [rows = std::move(rows), file, owner]() mutable {
        try {
            if (!file.isEmpty()) {
                // A Qt SQL connection may be used only on the thread that created it, so the
                // window's connection cannot serve here. This one lives for the read and is gone
                // before the sort.
                WorkerConnection c(file);
                if (!c.isOpen())
                    throw DbError(c.error().toStdString());
                rows = FriendDAO::loadAllOn(c.database(), owner, FriendDAO::Texts::Shown);
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << "❌ 加载好友失败:" << e.what();
        }
        return prepareFriends(std::move(rows));
    });
    QList<Json> prepared = co_await work;
    // The dialog may have been closed and deleted during the wait; no member may be touched before
    // this check.
    if (!self)
        co_return;
    applyFriends(std::move(prepared));
}

// Replaces everything derived from the records together. m_entries and m_lowerNames share the
// positions of m_all, and m_indexOfUid and m_shownIdx hold such positions, so none may be left
// from an earlier list. If two records have the same uid, the lookup finds the later one.
void DesktopCreateGroupDialog::applyFriends(QList<Json> prepared)
{
    m_all = std::move(prepared);
    m_entries.clear();
    m_entries.reserve(m_all.size());
    m_lowerNames.clear();
    m_lowerNames.reserve(m_all.size());
    m_indexOfUid.clear();
    for (int i = 0; i < m_all.size(); ++i) {
        const Json &r = m_all[i];
        const QString name = displayNameOf(r);
        m_entries.append({uidOf(r), name, text(r, "avatar"), letterOf(r)});
        m_lowerNames.append(name.toLower());
        m_indexOfUid.insert(m_entries.last().uid, i);
    }
    // Starts with every friend shown: three records give 0, 1, 2.
    m_shownIdx.resize(m_all.size());
    std::iota(m_shownIdx.begin(), m_shownIdx.end(), 0);
    m_shownStale = true;
    setBusy(false);
    rebuildList();
    // toggle is public and may run before the load is done; member rows made then carry the
    // placeholder name and are built anew here.
    rebuildSelection();
}

// Copies the records only when asked after a change, so typing does not pay for it. The returned
// reference is to a member whose content changes at the first call after the next filter change.
const QList<Json> &DesktopCreateGroupDialog::shownFriends() const
{
    if (m_shownStale) {
        m_shown.clear();
        for (int i : m_shownIdx)
            m_shown.append(m_all[i]);
        m_shownStale = false;
    }
    return m_shown;
}

void DesktopCreateGroupDialog::onSearchChanged()
{
    // Filters the names lower-cased once at load: no record is read per keystroke.
    const QString q = m_search->text().trimmed().toLower();
    // Positions are collected in ascending order, so the shown rows keep the sort order without
    // sorting again. The query "an" keeps "Anna" and "Dana"; an empty query keeps every row. Only
    // the displayed name is matched, not the pinyin.
    m_shownIdx.clear();
    for (int i = 0; i < m_lowerNames.size(); ++i)
        if (q.isEmpty() || m_lowerNames[i].contains(q))
            m_shownIdx.append(i);
    m_shownStale = true;
    rebuildList();
    // The old scroll position belonged to another set of rows.
    m_list->jumpToOffset(0);
}

// Serves both the loading of friends and the creation request. The button needs two things, not
// busy and a selection, and updateSelectionSummary applies the same condition.
void DesktopCreateGroupDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_listStack->setCurrentIndex(busy ? 1 : 0);
    m_indexBar->setVisible(!busy);
    m_create->setText(busy ? QStringLiteral("创建中…") : QStringLiteral("创建群聊"));
    m_create->setEnabled(!busy && !m_selected.isEmpty());
}

void DesktopCreateGroupDialog::rebuildList()
{
    QVector<FriendPickerList::Entry> shown;
    shown.reserve(m_shownIdx.size());
    QStringList letters;
    for (int i : std::as_const(m_shownIdx)) {
        shown.append(m_entries[i]);
        // Rows of one letter lie together, so comparing with the last letter keeps this list
        // short.
        if (letters.isEmpty() || letters.last() != m_entries[i].letter)
            letters.append(m_entries[i].letter);
    }
    m_list->setSelected(QSet<qint64>(m_selected.cbegin(), m_selected.cend()));
    m_list->setEntries(std::move(shown));
    // The bar's letters: A–Z present, then "#".
    letters.removeDuplicates();
    const bool hash = letters.removeAll(kHash) > 0;
    letters.sort();
    if (hash)
        letters.append(kHash);
    // The cells are rebuilt only when the letters differ, which many keystrokes do not cause.
    if (letters != m_barLetters) {
        m_barLetters = letters;
        rebuildIndexBar();
    }
}

void DesktopCreateGroupDialog::rebuildIndexBar()
{
    QLayout *lay = m_indexBar->layout();
    // takeAt hands over the layout item, and deleting the item does not delete its widget, so both
    // are deleted.
    while (QLayoutItem *item = lay->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &letter : std::as_const(m_barLetters)) {
        auto *cell = new PressArea([this, letter] { jumpToLetter(letter); }, m_indexBar);
        cell->setFixedSize(22, 18);
        cell->setCursor(Qt::PointingHandCursor);
        auto *cellLay = new QVBoxLayout(cell);
        cellLay->setContentsMargins(0, 0, 0, 0);
        QLabel *l = plainLabel(letter, QStringLiteral("color:#555555;font-size:11px;"), cell);
        l->setAlignment(Qt::AlignCenter);
        // Otherwise the label covering the cell would get the press in place of the cell.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        cellLay->addWidget(l);
        lay->addWidget(cell);
    }
    // Posted, not sent, so the bar is measured and centred by eventFilter once control is back in
    // the event loop. Qt deletes the posted event.
    if (QWidget *host = m_indexBar->parentWidget())
        QCoreApplication::postEvent(host, new QEvent(QEvent::LayoutRequest));
}

// Shows the letter in the bubble for 450 ms and scrolls to its header. No start value is set, so
// the animation runs from the current scroll position.
void DesktopCreateGroupDialog::jumpToLetter(const QString &letter)
{
    m_bubble->setText(letter);
    m_bubble->show();
    m_bubble->raise();
    QPointer<QLabel> bubble(m_bubble);
    QTimer::singleShot(450, this, [bubble] {
        if (bubble)
            bubble->hide();
    });
    QScrollBar *bar = m_list->verticalScrollBar();
    auto *anim = new QPropertyAnimation(bar, "value", this);
    anim->setDuration(120);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    // A letter near the end may start below the last scroll position: offset 1200 with a maximum
    // of 900 scrolls to 900. A negative offset is treated as 0.
    anim->setEndValue(qBound(bar->minimum(), qMax(0, m_list->letterOffset(letter)), bar->maximum()));
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Null for an unknown uid. The pointer leads into m_all and holds only until applyFriends replaces
// the list.
const Json *DesktopCreateGroupDialog::findFriend(qint64 uid) const
{
    const auto it = m_indexOfUid.constFind(uid);
    return it == m_indexOfUid.constEnd() ? nullptr : &m_all[*it];
}

// removeOne tells whether the uid was chosen: with 7 selected, toggling 7 removes it and on is
// false; toggling it again appends it. Appending keeps the order of choice, which is also the
// order createGroup sends.
void DesktopCreateGroupDialog::toggle(qint64 uid)
{
    // One row repaints and one member row comes or goes: nothing else is rebuilt.
    const bool on = !m_selected.removeOne(uid);
    if (on)
        m_selected.append(uid);
    m_list->setSelected(uid, on);
    if (on)
        addSelectionRow(uid);
    else
        delete m_selectionRows.take(uid);
    updateSelectionSummary();
}

void DesktopCreateGroupDialog::rebuildSelection()
{
    qDeleteAll(m_selectionRows);
    m_selectionRows.clear();
    for (qint64 uid : std::as_const(m_selected))
        addSelectionRow(uid);
    updateSelectionSummary();
}

// Adds the widget only; the caller has already put the uid in m_selected and updates the summary
// afterwards. A uid with no record gets the placeholder name and an empty avatar address.
void DesktopCreateGroupDialog::addSelectionRow(qint64 uid)
{
    auto *col = static_cast<QVBoxLayout *>(m_selectionBody->layout());
    const Json *f = findFriend(uid);
    const QString name = f ? displayNameOf(*f) : QStringLiteral("未知");
    auto *row = new QWidget(m_selectionBody);
    row->setFixedHeight(46);
    auto *lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(10);
    lay->addWidget(new LetterAvatar(name, 30, f ? text(*f, "avatar") : QString(), row));
    QLabel *label = plainLabel(QString(), QStringLiteral("font-size:13px;color:#1F1F1F;"), row);
    label->setText(showntext::elided(label->fontMetrics(), name, Qt::ElideRight, 180));
    lay->addWidget(label, 1);
    auto *remove = new QToolButton(row);
    remove->setText(QStringLiteral("✕"));
    remove->setCursor(Qt::PointingHandCursor);
    remove->setStyleSheet(QStringLiteral("QToolButton{border:none;color:#9E9E9E;font-size:12px;}"));
    connect(remove, &QToolButton::clicked, this, [this, uid] { toggle(uid); });
    lay->addWidget(remove);
    // With hint, one row and stretch the count is 3, so the new row goes to position 2, after the
    // earlier rows.
    col->insertWidget(col->count() - 1, row); // above the closing stretch
    m_selectionRows.insert(uid, row);
}

void DesktopCreateGroupDialog::updateSelectionSummary()
{
    auto *col = static_cast<QVBoxLayout *>(m_selectionBody->layout());
    m_count->setText(QString::number(m_selected.size()) + QStringLiteral("人"));
    // Nothing chosen: the hint fills the card; else the rows sit at the top.
    m_noneSelected->setVisible(m_selected.isEmpty());
    col->setStretch(col->count() - 1, m_selected.isEmpty() ? 0 : 1);
    m_create->setEnabled(!m_busy && !m_selected.isEmpty());
}

// Checks the name and selection, sends the request and reports the outcome. After a refusal or
// failure the name and members stay as they were, so the user can press the button again.
QCoro::Task<void> DesktopCreateGroupDialog::createGroup()
{
    const QString name = m_name->text().trimmed();
    if (const QString refusal = groupCreateRefusal(name, !m_selected.isEmpty()); !refusal.isEmpty()) {
        TopToast::show(this, refusal);
        co_return;
    }
    // Also true while friends are loading; it stops a second request when this is called without
    // the button.
    if (m_busy)
        co_return;
    setBusy(true);
    QPointer<DesktopCreateGroupDialog> self(this);
    // A copy, so changes made to the selection during the wait do not alter this request.
    const QList<qint64> members = m_selected;
    auto request = ::createGroup(name, members);
    const GroupCreation result = co_await std::move(request);
    if (!self)
        co_return;
    switch (result.outcome) {
    case GroupCreation::Refused:
        TopToast::show(this, QStringLiteral("创建失败: ") + (result.message.isEmpty() ? QStringLiteral("未知错误") : result.message));
        break;
    case GroupCreation::Failed:
        TopToast::show(this, QStringLiteral("创建失败，请重试"));
        break;
    case GroupCreation::Created:
        if (m_onCreated)
            m_onCreated(result.groupId);
        // The callback is outside code and may have deleted the dialog, so the pointer is tested
        // again before closing and once more before the busy state ends.
        if (self)
            ModalOverlay::closeWith(this);
        break;
    }
    if (self)
        setBusy(false);
}
