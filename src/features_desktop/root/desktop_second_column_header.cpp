/*
 * Handles the search box and the "+" menu above the lists. Typing restarts a short timer, whose
 * timeout runs showSearch: it queries an index of friends and groups and lays a result panel over
 * the window, and a chosen hit goes to the root controller's onOpenChat. Store changes mark the
 * index stale and raise its generation; a worker rebuilds it after a quiet spell, or showSearch
 * does so on the spot if a query comes first. The panel and the menu are overlays of the
 * navigator, so this class tracks them by pointer and takes them down itself.
 */
#include "features_desktop/root/desktop_second_column_header.h"

#include "core/app/desktop_root_controller.h"
#include "core/auth/auth_store.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "features_desktop/root/desktop_add_friend_dialog.h"
#include "features_desktop/root/desktop_create_group_dialog.h"
#include "features_desktop/root/desktop_my_qr_dialog.h"
#include "features_desktop/root/desktop_layers.h"
#include "features_desktop/root/global_search.h"
#include "features_desktop/root/popup_dialog.h"
#include "widgets/rounded_panel.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/app_navigator.h"
#include "widgets/pc/desktop_title_bar.h"
#include "widgets/pc/line_icons.h"
#include "utils/background_pool.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Shared by all headers. An empty source means the store is read; a set one also turns off the
// background rebuild.
DesktopSecondColumnHeader::RecordSource g_friends;
DesktopSecondColumnHeader::RecordSource g_groups;

std::vector<Json> valuesOf(const QMap<qint64, Json> &records) { return {records.cbegin(), records.cend()}; }
std::vector<Json> storeFriends() { return valuesOf(FriendStore::instance().friends()); }
std::vector<Json> storeGroups() { return valuesOf(GroupStore::instance().groups()); }

// The full-window layer of the "+" menu: a click on it only closes the menu, as does Esc.
class MenuLayer : public QWidget
{
public:
    // Without a focus policy and the setFocus call in showPlusMenu, Esc would go to whichever
    // widget had the keys before.
    explicit MenuLayer(QWidget *parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    std::function<void()> onOutside;

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        // The base class is not called, so the press stays accepted and does not travel on to the
        // parent.
        if (onOutside)
            onOutside();
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape && onOutside)
            onOutside();
        else
            QWidget::keyPressEvent(e);
    }
};

} // namespace

void DesktopSecondColumnHeader::setRecordSources(RecordSource friends, RecordSource groups)
{
    g_friends = std::move(friends);
    g_groups = std::move(groups);
}

DesktopSecondColumnHeader::DesktopSecondColumnHeader(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DesktopSecondColumnHeader"));
    setFixedHeight(70);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *band = new QWidget(this);
    band->setFixedHeight(30);
    new WindowDragArea(band, false);
    col->addWidget(band);

    auto *row = new QHBoxLayout();
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);
    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("searchBox"));
    m_box->setFixedHeight(32);
    m_box->setAttribute(Qt::WA_StyledBackground);
    m_box->setStyleSheet(QStringLiteral("#searchBox{background:#F0F0F0;border-radius:6px;}"));
    auto *boxRow = new QHBoxLayout(m_box);
    boxRow->setContentsMargins(8, 0, 8, 0);
    boxRow->setSpacing(6);
    m_field = pcsearch::addField(boxRow, m_box, QStringLiteral("搜索好友和群聊"));
    m_clear = pcsearch::clearButton(m_box);
    boxRow->addWidget(m_clear);
    row->addWidget(m_box, 1);

    m_plus = new QToolButton(this);
    m_plus->setFixedSize(32, 32);
    m_plus->setIcon(QIcon(lineIcon(LineIcon::Plus, 20, QColor(0x33, 0x33, 0x33))));
    m_plus->setIconSize({20, 20});
    m_plus->setCursor(Qt::PointingHandCursor);
    m_plus->setStyleSheet(QStringLiteral("QToolButton{background:#F0F0F0;border-radius:6px;border:none;}"
                                         "QToolButton:hover{background:#E6E6E6;}"));
    row->addWidget(m_plus);
    col->addLayout(row);
    col->addStretch(1);

    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kDebounceMs);
    // Runs when typing pauses. Blank text closes the panel; the same query is searched again only
    // if the records have changed since.
    connect(m_debounce, &QTimer::timeout, this, [this] {
        const QString q = m_field->text().trimmed();
        if (q.isEmpty())
            hideSearch();
        else if (!m_panel || m_panel->query() != q || m_indexStale)
            showSearch(q); // a caret move over the same text keeps the panel as it is
    });
    // After a change the index is rebuilt on a worker once the stores are quiet, so the
    // next keystroke finds it ready; a search before that rebuilds it here.
    m_rebuild = new QTimer(this);
    m_rebuild->setSingleShot(true);
    m_rebuild->setInterval(300);
    connect(m_rebuild, &QTimer::timeout, this, &DesktopSecondColumnHeader::rebuildIndexInBackground);
    // Each change restarts the 300 ms wait, so a burst costs one rebuild: changes at 0, 100 and
    // 200 ms lead to a single run at about 500 ms. The generation lets a rebuild already under way
    // notice that its records are out of date.
    auto stale = [this] {
        m_indexStale = true;
        ++m_indexGeneration;
        m_rebuild->start();
    };
    connect(&FriendStore::instance(), &FriendStore::changed, this, stale);
    connect(&GroupStore::instance(), &GroupStore::changed, this, stale);
    connect(&AuthStore::instance(), &AuthStore::changed, this, stale);
    m_rebuild->start(); // the records already held
    // Text, caret and selection changes all restart the timer; the caret and the selection
    // only when the user moved them.
    connect(m_field, &QLineEdit::textChanged, this, &DesktopSecondColumnHeader::onSearchChanged);
    // Code that sets or clears the text moves the caret too; the flag, kept by eventFilter, tells
    // those moves from the user's own.
    const auto caretMoved = [this] {
        if (m_userInField)
            onSearchChanged();
    };
    connect(m_field, &QLineEdit::cursorPositionChanged, this, caretMoved);
    connect(m_field, &QLineEdit::selectionChanged, this, caretMoved);
    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString &t) { m_clear->setVisible(!t.trimmed().isEmpty()); });
    connect(m_clear, &QToolButton::clicked, this, &DesktopSecondColumnHeader::clearSearch);
    connect(m_plus, &QToolButton::clicked, this, &DesktopSecondColumnHeader::showPlusMenu);
    m_field->installEventFilter(this);
    // The application filter is needed to see clicks elsewhere. Events of the field thus pass
    // eventFilter twice, but a key consumed in the first pass never reaches the second, so one
    // arrow press moves the hover by one row.
    qApp->installEventFilter(this);
}

DesktopSecondColumnHeader::~DesktopSecondColumnHeader()
{
    // The filter goes first, so that events caused by deleting the overlays no longer reach this
    // object.
    qApp->removeEventFilter(this);
    delete m_panel;
    delete m_menu;
}

void DesktopSecondColumnHeader::onSearchChanged() { m_debounce->start(); }

bool DesktopSecondColumnHeader::isSearchPending() const { return m_debounce->isActive(); }

QCoro::Task<void> DesktopSecondColumnHeader::rebuildIndexInBackground()
{
    if (!m_indexStale || g_friends || g_groups)
        co_return;
    QPointer<DesktopSecondColumnHeader> self(this);
    // Taken before the records are copied, so that a change from here on shows as a different
    // number after the wait.
    const quint64 generation = m_indexGeneration;
    QFuture<SearchIndex> work = QtConcurrent::run(backgroundPool(), 
        [friends = storeFriends(), groups = storeGroups(), uid = AuthStore::instance().uid()] {
            SearchIndex index;
            index.rebuild(friends, groups, uid);
            return index;
        });
    SearchIndex index = co_await work;
    // A change meanwhile leaves it stale: the next quiet moment builds it again.
    if (!self || generation != m_indexGeneration)
        co_return;
    m_index = std::move(index);
    m_indexStale = false;
}

void DesktopSecondColumnHeader::showSearch(const QString &query)
{
    // Comes before the early return, so a header that cannot show results does not keep an old
    // panel either.
    hideSearch();
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav || !m_box->isVisible() || m_box->width() <= 0)
        return;
    // Record sources put in by tests are read each time; the stores only after a change.
    if (m_indexStale || g_friends || g_groups) {
        // Each source is replaced on its own: with only g_friends set, the groups still come from
        // the store.
        const std::vector<Json> friends = g_friends ? g_friends() : storeFriends();
        const std::vector<Json> groups = g_groups ? g_groups() : storeGroups();
        m_index.rebuild(friends, groups, AuthStore::instance().uid());
        m_indexStale = false;
    }
    const SearchResults results = m_index.search(query);
    m_panel = new SearchPanel(results, query);
    nav->addOverlay(m_panel);
    const QPoint topLeft = m_box->mapTo(nav, QPoint(0, m_box->height() + 6));
    const int shadow = SearchPanel::kShadow.top() + SearchPanel::kShadow.bottom();
    // Three hits ask for 12 + 52 * 3 = 168 px; eight would need 428 and are held to 420 below.
    // With no hits the height follows the panel's size hint, less its shadow at top and bottom,
    // plus 36.
    const int wanted = results.empty() ? 36 + m_panel->sizeHint().height() - shadow : 12 + 52 * int(results.hits.size());
    m_panel->setCardGeometry(QRect(topLeft.x(), topLeft.y(), m_box->width(), qMin(420, wanted)));
    m_panel->show();
    m_panel->raise();
    connect(m_panel, &SearchPanel::activated, this, &DesktopSecondColumnHeader::openHit);
}

void DesktopSecondColumnHeader::hideSearch()
{
    // Deletion is deferred because the call can come from the panel's own activated signal,
    // through openHit. The pointer is cleared at once, so the rest of the class already treats the
    // panel as closed.
    if (m_panel)
        m_panel->deleteLater();
    m_panel = nullptr;
}

void DesktopSecondColumnHeader::clearSearch()
{
    // Clearing emits textChanged, which starts the timer again, so the stop has to come after it.
    m_field->clear();
    m_debounce->stop();
    hideSearch();
    m_field->setFocus();
}

void DesktopSecondColumnHeader::moveHover(int delta)
{
    const int n = m_panel ? int(m_panel->results().hits.size()) : 0;
    if (n == 0)
        return;
    // C++ keeps the sign of a remainder, hence the second + n. Going up from row 0 of 5 gives -1,
    // then 4, the last row; going down from row 4 gives 5 and wraps to 0.
    m_panel->setHoverIndex(((m_panel->hoverIndex() + delta) % n + n) % n);
}

void DesktopSecondColumnHeader::openHit(int index)
{
    if (!m_panel || index < 0 || index >= m_panel->results().hits.size())
        return;
    // A copy, since hideSearch lets go of the panel that owns the results while the hit is still
    // needed for the call at the end.
    const SearchHit hit = m_panel->results().hits[index];
    hideSearch();
    m_field->clear();
    m_debounce->stop();
    // Called last, when the panel and the text are already gone; without a registered callback the
    // click only closes the search.
    if (const auto &open = desktopRootController().onOpenChat)
        open(hit.convId, hit.targetId, hit.isGroup);
}

bool DesktopSecondColumnHeader::eventFilter(QObject *obj, QEvent *e)
{
    if (obj == m_field) {
        // The filter runs before the field handles the event, so the flag is already set when the
        // caret moves as a result. A focus change can select text by itself, so it lowers the flag
        // until the next key, click or input method event.
        switch (e->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut: m_userInField = false; break;
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::InputMethod: m_userInField = true; break;
        default: break;
        }
    }
    if (obj == m_field && e->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(e);
        if (m_panel) {
            switch (ke->key()) {
            case Qt::Key_Down:
                moveHover(1);
                return true;
            case Qt::Key_Up:
                moveHover(-1);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter: {
                const int n = int(m_panel->results().hits.size());
                // With no row hovered the index is raised to 0, so Enter opens the first hit. With
                // no hits Enter is still consumed.
                if (n > 0)
                    openHit(qBound(0, m_panel->hoverIndex(), n - 1));
                return true;
            }
            case Qt::Key_Escape:
                // Esc works in two steps: the first closes the panel and leaves the text, the next
                // clears the text. On an empty field it passes through to the base class.
                hideSearch();
                return true;
            default:
                break;
            }
        } else if (ke->key() == Qt::Key_Escape && !m_field->text().trimmed().isEmpty()) {
            clearSearch();
            return true;
        } else if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            // Submit: results at once, without waiting for the timer.
            const QString q = m_field->text().trimmed();
            if (!q.isEmpty()) {
                // Otherwise the pending timeout would look at the same text again after the
                // results are up.
                m_debounce->stop();
                showSearch(q);
            }
            return true;
        }
    } else if (m_panel && e->type() == QEvent::MouseButtonPress && obj->isWidgetType()) {
        // A click outside the panel and the field closes it and still reaches its target.
        auto *w = static_cast<QWidget *>(obj);
        // The field is spared so that placing the caret in it keeps the results open. Returning
        // through the base class lets the press go on.
        if (!m_panel->isAncestorOf(w) && w != m_panel && w != m_field)
            hideSearch();
    }
    return QWidget::eventFilter(obj, e);
}

void DesktopSecondColumnHeader::showPlusMenu()
{
    hideSearch();
    hideMenu();
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav)
        return;
    auto *layer = new MenuLayer(nav);
    // The layer covers the navigator, so a press beside the card lands on it and closes the menu
    // instead of reaching the page below.
    layer->onOutside = [this] { hideMenu(); };
    layer->setGeometry(nav->rect());
    m_menu = layer;

    // White, rounded, a faint edge; a press between the items reaches the layer.
    auto *card = new RoundedPanel(
        {.fill = Qt::white, .radius = 8, .edge = QColor(0, 0, 0, 20), .takesPresses = false}, layer);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(0, 8, 0, 8);
    col->setSpacing(0);
    // The position in this table is the number given to openDialog, so the two orders must be
    // changed together.
    const struct {
        LineIcon icon;
        const char *text;
    } items[] = {{LineIcon::GroupAdd, "发起群聊"}, {LineIcon::PersonAdd, "添加好友"}, {LineIcon::QrCode, "我的二维码"}};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            auto *line = new QWidget(card);
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background:#F2F2F2;margin:0 12px;"));
            line->setAttribute(Qt::WA_StyledBackground);
            col->addWidget(line);
        }
        auto *b = new QToolButton(card);
        b->setObjectName(QStringLiteral("plusItem%1").arg(i));
        b->setText(QString::fromUtf8(items[i].text));
        b->setIcon(QIcon(lineIcon(items[i].icon, 18, QColor(0x1F, 0x1F, 0x1F))));
        b->setIconSize({18, 18});
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setFixedSize(120, 40);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;font-size:13px;padding-left:12px;"
                                        "text-align:left;}QToolButton:hover,QToolButton:pressed{background:#F2F2F2;}"));
        connect(b, &QToolButton::clicked, this, [this, i] {
            // The button lies inside the layer being closed and is still emitting its signal;
            // hideMenu only schedules the deletion, so that is allowed. The menu goes first, so
            // the dialog does not open underneath it.
            hideMenu();
            openDialog(i);
        });
        col->addWidget(b);
    }
    // The button's bottom right corner, 4 px lower, in the navigator's coordinates. The card is
    // 120 wide and ends flush with the button: a right edge at x 319 puts its left side at 199.
    const QPoint anchor = m_plus->mapTo(nav, QPoint(m_plus->width(), m_plus->height() + 4));
    card->setFixedWidth(120);
    card->adjustSize();
    card->move(anchor.x() - 120, anchor.y());
    // Shown once complete: children added to a layer that is already visible stay hidden.
    nav->addOverlay(layer);
    layer->setFocus();
}

void DesktopSecondColumnHeader::hideMenu()
{
    // Deferred for the same reason as in hideSearch: the call arrives from inside the layer's own
    // mouse and key handlers.
    if (m_menu)
        m_menu->deleteLater();
    m_menu = nullptr;
}

void DesktopSecondColumnHeader::openDialog(int item)
{
    switch (item) {
    case 0:
        desktoplayers::open(desktoplayers::Id::CreateGroup, this);
        break;
    case 1:
        desktoplayers::open(desktoplayers::Id::AddFriend, this);
        break;
    default:
        desktoplayers::open(desktoplayers::Id::MyQrCode, this);
        break;
    }
}
