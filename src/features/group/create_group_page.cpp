/*
 * Lets the user name a group, tick friends and create it. loadFriends() reads the friend rows on a
 * worker thread into m_all, search() narrows them to m_shown, and toggle() edits m_selected. Each
 * of these calls rebuild(), which brings the letter bar, the list, the button and the avatar strip
 * in line with that state. The letters' scroll targets are computed a little later, from the event
 * loop, and the letter bar jumps to them. createGroup() sends the name and the picks, then hands
 * the screen to the new chat room. Both coroutines check after their wait that the page still
 * exists.
 */
#include "features/group/create_group_page.h"

#include "core/api/group_create.h"
#include "core/auth/auth_store.h"
#include "core/db/db_helper.h"
#include "core/db/friend_dao.h"
#include "core/db/worker_connection.h"
#include "features/chat/chat_room_page.h"
#include "features/group/pick_rows.h"
#include "utils/pinyin.h"
#include "widgets/app_navigator.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/hint_after_caret.h"
#include "widgets/index_bar.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/pixel_font.h"
#include "widgets/top_toast.h"
#include "utils/background_pool.h"

#include <QAbstractButton>
#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

using mobile::BarActionButton;
using mobile::PickRows;

namespace {

const QString kHash = QStringLiteral("#");

// A picked friend's face in the strip; a tap unpicks it.
class StripAvatar : public QAbstractButton
{
public:
    StripAvatar(QString name, QString url, QWidget *parent)
        : QAbstractButton(parent), m_name(std::move(name)), m_url(std::move(url))
    {
        setObjectName(QStringLiteral("stripAvatar"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(36, 36);
        // Reads m_name because the parameter has already been moved from.
        setAccessibleName(m_name);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        AvatarPictureCache::instance().paint(p, rect(), m_name, m_url);
    }

private:
    QString m_name;
    QString m_url;
};

// What the worker hands back to the UI thread. An empty error means the read went through, even
// when friends is empty too.
struct Loaded
{
    QList<contactindex::Entry> friends;
    QString error;
};

// On a worker thread: the user's friend rows on a connection of its own, then their names'
// pinyin and the order.
Loaded loadOnWorker(QString file, qint64 owner)
{
    Loaded out;
    try {
        WorkerConnection c(file);
        if (!c.isOpen())
            throw DbError(c.error().toStdString());
        out.friends = CreateGroupPage::friendEntries(FriendDAO::loadAllOn(c.database(), owner));
    } catch (const std::exception &e) {
        out.error = QString::fromUtf8(e.what());
    }
    return out;
}

QLineEdit *filledField(const QString &hint, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(hint);
    field->setFont(pixelFont(15));
    field->setFixedHeight(36);
    field->setStyleSheet(QStringLiteral("QLineEdit{background:#F2F3F5;border:none;border-radius:8px;padding:0 10px;}"));
    placeHintAfterCaret(field);
    return field;
}

} // namespace

QString CreateGroupPage::displayNameOf(const Json &row)
{
    const QString remark = json::str(row, "remark");
    if (!remark.isEmpty())
        return remark;
    const QString name = json::str(row, "name");
    return name.isEmpty() ? QStringLiteral("未知") : name;
}

// Builds the order the rest of the page relies on: the list rows and the letter offsets both
// follow it. It touches no widget or member, which lets loadOnWorker() call it off the UI thread.
QList<contactindex::Entry> CreateGroupPage::friendEntries(const QList<Json> &rows)
{
    QList<contactindex::Entry> out;
    out.reserve(rows.size());
    for (const Json &row : rows) {
        // A row without a usable id would be sent as member 0: it is not offered.
        const std::optional<qint64> id = json::positiveId(row.value("friend_id", Json()));
        if (!id)
            continue;
        contactindex::Entry e;
        e.uid = *id;
        e.displayName = displayNameOf(row);
        // The pinyin comes before the letter, which is derived from it. The name is trimmed so
        // that a leading space does not decide where the friend sorts.
        e.pinyin = pinyin::toneless(e.displayName.trimmed());
        e.letter = pinyin::indexLetter(e.displayName, e.pinyin, pinyin::EmptyPinyin::Hash);
        e.avatar = json::str(row, "avatar");
        out.append(std::move(e));
    }
    // "#" after the letters and equal to another "#", then pinyin: a strict weak order.
    std::stable_sort(out.begin(), out.end(), contactindex::lessThan);
    return out;
}

CreateGroupPage::CreateGroupPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CreateGroupPage"));
    m_appBar = new MobileAppBar(QStringLiteral("新建群聊"));
    QVBoxLayout *col = mobilepage::column(this, Qt::white, m_appBar);
    m_create = new BarActionButton(QStringLiteral("下一步(999)"));
    m_create->setObjectName(QStringLiteral("createGroupNext"));
    m_appBar->addAction(mobile::barActionHost(m_create));
    connect(m_create, &QAbstractButton::clicked, this, [this] { createGroup(); });

    auto *nameBox = new QWidget(this);
    auto *nameRow = new QHBoxLayout(nameBox);
    nameRow->setContentsMargins(12, 8, 12, 4);
    m_name = filledField(QStringLiteral("请输入群名称"), nameBox);
    m_name->setObjectName(QStringLiteral("groupNameField"));
    nameRow->addWidget(m_name);
    col->addWidget(nameBox);

    auto *searchBox = new QWidget(this);
    searchBox->setFixedHeight(52);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 8, 12, 8);
    searchRow->setSpacing(0);
    m_strip = new QWidget;
    m_stripArea = new QScrollArea(searchBox);
    m_stripArea->setFrameShape(QFrame::NoFrame);
    m_stripArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stripArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stripArea->setWidget(m_strip);
    m_stripArea->setFixedWidth(0);
    searchRow->addWidget(m_stripArea);
    m_search = filledField(QStringLiteral("搜索"), searchBox);
    m_search->setObjectName(QStringLiteral("createGroupSearch"));
    searchRow->addWidget(m_search, 1);
    col->addWidget(searchBox);

    // The list, the bar and the bubble overlap, so no layout holds them: placeListParts()
    // positions them by hand whenever this host is resized.
    m_listHost = new QWidget(this);
    PickRows::Style style; // 52 px rows under 24 px headers, 36 px avatars
    m_list = new PickRows(style, m_listHost);
    m_bar = new IndexBar(m_listHost);
    IndexBar::Mapping mapping;
    mapping.maxCell = kCellHeight;
    mapping.dragOnly = true;
    mapping.barWidth = kCellWidth;
    m_bar->setMapping(mapping);
    m_bubble = new LetterBubble(80, m_listHost);
    m_listHost->installEventFilter(this);
    col->addWidget(m_listHost, 1);

    m_overlayTimer = new QTimer(this);
    m_overlayTimer->setSingleShot(true);
    // During a drag the letter stays up however long the finger rests on it. onBarReleased()
    // clears the flag and starts the timer again, so it goes away after all.
    connect(m_overlayTimer, &QTimer::timeout, this, [this] {
        if (m_overlayWaitsForDrag && m_bar->isDragging())
            return;
        showOverlay(QString());
    });
    m_stripAnim = new QVariantAnimation(this);
    m_stripAnim->setDuration(200);
    connect(m_stripAnim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { m_stripArea->setFixedWidth(v.toInt()); });
    m_scrollAnim = new QVariantAnimation(this);
    m_scrollAnim->setDuration(120);
    m_scrollAnim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scrollAnim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { m_list->verticalScrollBar()->setValue(v.toInt()); });

    connect(m_list, &PickRows::toggled, this, &CreateGroupPage::toggle);
    connect(m_search, &QLineEdit::textChanged, this, &CreateGroupPage::search);
    connect(m_bar, &IndexBar::letterPicked, this, [this](int, const QString &letter) { onLetterPicked(letter); });
    connect(m_bar, &IndexBar::released, this, &CreateGroupPage::onBarReleased);
    rebuild();
    loadFriends();
}

QCoro::Task<void> CreateGroupPage::loadFriends()
{
    m_loading = true;
    rebuild();
    QPointer<CreateGroupPage> self(this);
    // The file name and the user id are read here, on the UI thread; the worker opens its own
    // connection from them.
    const QString file = DBHelper::instance().isOpen() ? DBHelper::instance().database().databaseName() : QString();
    Loaded loaded;
    if (file.isEmpty()) {
        loaded.error = QStringLiteral("数据库未打开");
    } else {
        QFuture<Loaded> work = QtConcurrent::run(backgroundPool(), &loadOnWorker, file, AuthStore::instance().uid());
        loaded = co_await work;
    }
    if (!self)
        co_return;
    if (!loaded.error.isEmpty())
        qWarning().noquote() << QStringLiteral("❌ 加载好友失败: ") + loaded.error;
    m_all = std::move(loaded.friends);
    m_shown = m_all;
    // Cleared before rebuild(), because refreshButton() keeps the button disabled while it is set.
    m_loading = false;
    rebuild();
    scheduleOffsets();
}

// Three picks give 120 px and nine give 280: past kStripMax the strip grows no further.
int CreateGroupPage::stripWidthTarget() const
{
    return int(std::min<qsizetype>(m_selected.size(), kStripMax)) * kStripStep;
}

// When removeOne() finds nothing, the id was not picked and goes to the end, so the list keeps the
// order of ticking and holds no id twice. Taps on list rows and on strip faces both arrive here.
void CreateGroupPage::toggle(qint64 id)
{
    if (!m_selected.removeOne(id))
        m_selected.append(id);
    rebuild();
}

// Matches the shown name only, ignoring case, and leaves m_selected alone: friends ticked earlier
// stay picked while the filter hides them.
void CreateGroupPage::search(const QString &text)
{
    if (text.isEmpty()) {
        m_shown = m_all;
    } else {
        const QString needle = text.toLower();
        m_shown.clear();
        for (const contactindex::Entry &e : std::as_const(m_all))
            if (e.displayName.toLower().contains(needle))
                m_shown.append(e);
    }
    rebuild();
    scheduleOffsets();
}

// Cheap to call after a tick: the letters and rows are unchanged then and skipped, and only the
// ticks, button and strip are redone.
void CreateGroupPage::rebuild()
{
    // The bar's letters: A-Z in order, "#" last.
    QStringList letters;
    // Noted apart from the other letters because "#" (code 35) would sort before "A" (code 65).
    bool hash = false;
    for (const contactindex::Entry &e : std::as_const(m_shown)) {
        if (e.letter == kHash)
            hash = true;
        else if (!letters.contains(e.letter))
            letters.append(e.letter);
    }
    letters.sort();
    if (hash)
        letters.append(kHash);
    if (letters != m_letters) {
        m_letters = letters;
        m_bar->setLetters(letters);
        placeListParts();
    }

    QList<PickRows::Entry> rows;
    rows.reserve(m_shown.size());
    for (const contactindex::Entry &e : std::as_const(m_shown))
        rows.append({e.uid, e.displayName, e.avatar, e.letter});
    // Rows are compared by id alone. A tick leaves the ids as they are, so the list keeps its
    // entries; a search that drops or restores a friend replaces them.
    if (rows.size() != m_list->entries().size()
        || !std::equal(rows.cbegin(), rows.cend(), m_list->entries().cbegin(),
                       [](const PickRows::Entry &a, const PickRows::Entry &b) { return a.id == b.id; }))
        m_list->setEntries(std::move(rows));
    m_list->setTicked(QSet<qint64>(m_selected.cbegin(), m_selected.cend()));
    refreshButton();
    refreshStrip();
}

// Three picks read "下一步(3)", none reads "下一步". The number counts all picks, including those past
// the seventh that have no face in the strip.
void CreateGroupPage::refreshButton()
{
    const qsizetype n = m_selected.size();
    m_create->setLabel(n == 0 ? QStringLiteral("下一步") : QStringLiteral("下一步(%1)").arg(n));
    m_create->setState(n > 0, false);
    m_create->setEnabled(n > 0 && !m_loading);
}

void CreateGroupPage::refreshStrip()
{
    // Deleted later rather than at once: a tap on a face gets here through that button's own
    // clicked signal, so the button is still in use.
    for (QWidget *w : m_strip->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        w->deleteLater();
    int x = 0;
    for (qsizetype i = 0; i < m_selected.size() && i < kStripMax; ++i) {
        const qint64 id = m_selected[i];
        QString name, avatar;
        // Looked up in m_all, not m_shown, so that a pick hidden by the search keeps its name and
        // picture.
        for (const contactindex::Entry &e : std::as_const(m_all))
            if (e.uid == id) {
                name = e.displayName;
                avatar = e.avatar;
                break;
            }
        auto *face = new StripAvatar(name, avatar, m_strip);
        face->move(x, 0);
        connect(face, &QAbstractButton::clicked, this, [this, id] { toggle(id); });
        face->show();
        x += kStripStep;
    }
    // Nothing picked, no width: the closed strip has nothing to scroll sideways.
    m_strip->resize(x, 36);
    const int target = stripWidthTarget();
    // An animation already on its way to this width is left to finish; otherwise each rebuild()
    // would start its 200 ms over again.
    const bool heading = m_stripAnim->state() == QAbstractAnimation::Running && m_stripAnim->endValue().toInt() == target;
    if (!heading && m_stripArea->width() != target) {
        m_stripAnim->stop();
        m_stripAnim->setStartValue(m_stripArea->width());
        m_stripAnim->setEndValue(target);
        m_stripAnim->start();
    }
}

void CreateGroupPage::scheduleOffsets()
{
    // After the frame, and only when the shown names changed.
    if (m_offsetsScheduled)
        return;
    m_offsetsScheduled = true;
    QTimer::singleShot(0, this, &CreateGroupPage::calculateOffsets);
}

// The joined names tell whether the shown friends changed since the last run. A friend's letter
// follows from the name, so the same names in the same order need no new offsets.
void CreateGroupPage::calculateOffsets()
{
    // Cleared before the early return below, or no later change could schedule another run.
    m_offsetsScheduled = false;
    QStringList names;
    names.reserve(m_shown.size());
    for (const contactindex::Entry &e : std::as_const(m_shown))
        names.append(e.displayName);
    const QString key = names.join(QLatin1Char(','));
    if (key == m_offsetsKey && !m_offsets.isEmpty())
        return;
    m_offsetsKey = key;
    m_offsets = contactindex::calculateOffsets(m_shown, contactindex::Layout{0, kHeader, kStride});
}

void CreateGroupPage::showOverlay(const QString &letter)
{
    if (letter != m_overlay) {
        m_overlay = letter;
        m_bubble->setLetter(letter);
    }
}

void CreateGroupPage::jumpToLetter(const QString &letter, bool immediate)
{
    showOverlay(letter);
    m_overlayWaitsForDrag = true;
    m_overlayTimer->start(kOverlayMs);
    // A letter that has no offset yet leaves the target at 0, the top of the list.
    double target = 0;
    for (const auto &o : std::as_const(m_offsets))
        if (o.first == letter)
            target = o.second;
    QScrollBar *bar = m_list->verticalScrollBar();
    // The last sections can begin lower than the list can scroll: with a target of 900 and a
    // maximum of 700, it stops at 700.
    const int to = int(std::clamp(target, 0.0, double(bar->maximum())));
    // A glide still running would overwrite the position set below.
    m_scrollAnim->stop();
    if (immediate) {
        bar->setValue(to);
        return;
    }
    m_scrollAnim->setStartValue(bar->value());
    m_scrollAnim->setEndValue(to);
    m_scrollAnim->start();
}

void CreateGroupPage::onLetterPicked(const QString &letter) { jumpToLetter(letter, true); }

void CreateGroupPage::onBarReleased()
{
    if (!m_overlay.isEmpty())
        jumpToLetter(m_overlay, false);
    // Must follow jumpToLetter(), which sets the flag and a 500 ms timeout. Both are overridden
    // here, so the letter goes 200 ms after the release.
    m_overlayWaitsForDrag = false;
    m_overlayTimer->start(kReleaseMs);
}

QCoro::Task<void> CreateGroupPage::createGroup()
{
    // The name first: a blank one is refused even with friends picked.
    const QString name = m_name->text().trimmed();
    if (const QString refusal = groupCreateRefusal(name, !m_selected.isEmpty()); !refusal.isEmpty()) {
        TopToast::show(this, refusal);
        co_return;
    }
    // The one flag covers both the friend load and a running request, so a second tap cannot send
    // the same group twice.
    if (m_loading)
        co_return;
    m_loading = true;
    m_creating = true;
    refreshButton();
    QPointer<CreateGroupPage> self(this);
    // The leading :: picks the free function; inside this class the plain name would find this
    // method.
    auto request = ::createGroup(name, m_selected);
    const GroupCreation result = co_await std::move(request);
    if (!self)
        co_return;
    m_loading = false;
    m_creating = false;
    refreshButton();
    // A page that still exists may have left the navigator already; then it shows no toast and
    // opens no room.
    if (!AppNavigator::isOpen(this))
        co_return;
    switch (result.outcome) {
    case GroupCreation::Created:
        if (AppNavigator *nav = AppNavigator::of(this)) {
            // The room takes this page's place: back from it returns below.
            if (nav->currentPage() == this) {
                nav->replace(new mobile::ChatRoomPage(result.groupId, true));
            } else {
                // Another page lies on top: this one is taken out of the stack and the room is
                // pushed above the rest.
                nav->popPage(this);
                nav->push(new mobile::ChatRoomPage(result.groupId, true));
            }
        }
        break;
    case GroupCreation::Refused:
        TopToast::show(this, QStringLiteral("创建失败: ") + result.message);
        break;
    case GroupCreation::Failed:
        TopToast::show(this, QStringLiteral("创建失败: 创建群失败，请重试"));
        break;
    }
}

bool CreateGroupPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_listHost && event->type() == QEvent::Resize)
        placeListParts();
    return QWidget::eventFilter(watched, event);
}

void CreateGroupPage::placeListParts()
{
    const QRect area = m_listHost->rect();
    m_list->setGeometry(area);
    // Letters in 22 px cells, the whole bar scaled down when they do not fit.
    const int wanted = int(m_letters.size()) * kCellHeight;
    // Ten letters want 220 px; in a host 200 px high the bar gets 184, centred with 8 px above and
    // below. The inner max() keeps a host under 16 px from giving a negative height.
    const int h = std::min(wanted, std::max(0, area.height() - 16));
    // QRect::right() is the last column inside the rectangle, hence the + 1 to end flush with the
    // edge.
    m_bar->setGeometry(area.right() + 1 - IndexBar::kTouchWidth, (area.height() - h) / 2, IndexBar::kTouchWidth, h);
    m_bar->setVisible(!m_letters.isEmpty());
    m_bar->raise();
    m_bubble->move((area.width() - m_bubble->width()) / 2, (area.height() - m_bubble->height()) / 2);
    m_bubble->raise();
}
