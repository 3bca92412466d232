/*
 * Shows the user's groups under two tabs, those they own and the others, and reports which group
 * is opened. GroupStore holds the data: its change signal and a tab click both lead to refresh,
 * which sorts and splits the groups and hands the current tab's rows to the list view. The page
 * keeps the current tab and the selected id. GroupTabBar paints the tabs, reports clicks and
 * slides its indicator when it is told the new index.
 */
#include "features_desktop/group/group_list_page.h"

#include "core/auth/auth_store.h"
#include "core/store/frame_fields.h"
#include "core/store/group_store.h"
#include "features_desktop/group/group_list_view.h"
#include "features_desktop/root/desktop_second_column_header.h"
#include "utils/shown_text.h"
#include "widgets/list_column_body.h"
#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace {

const QColor kGreen(0x07, 0xC1, 0x60);
const QColor kTabGrey(0x55, 0x55, 0x55);
constexpr qreal kIndicator = 2.4;

// As far as a row shows it: a name from outside may be megabytes.
QString nameOf(const Json &group) { return showntext::boundedField(group, "name"); }

} // namespace

GroupListPage::GroupListPage(OpenGroup onOpenGroup, QWidget *parent) : QWidget(parent), m_onOpenGroup(std::move(onOpenGroup))
{
    setObjectName(QStringLiteral("GroupListPage"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(new DesktopSecondColumnHeader(this));
    m_tabs = new GroupTabBar({QStringLiteral("我创建的群"), QStringLiteral("我加入的群")}, this);
    lay->addWidget(m_tabs);
    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:#EDEDED;"));
    lay->addWidget(divider);
    m_empty = new ListColumnBody(QStringLiteral("暂无群聊"), this);
    m_list = new GroupListView(this);
    lay->addWidget(m_empty, 1);
    lay->addWidget(m_list, 1);

    connect(m_tabs, &GroupTabBar::tabClicked, this, &GroupListPage::setCurrentTab);
    connect(m_list, &GroupListView::groupClicked, this, &GroupListPage::openGroup);
    connect(&GroupStore::instance(), &GroupStore::changed, this, &GroupListPage::refresh);
    // After the first frame: the table at once, the server in the background.
    QTimer::singleShot(0, this, [] { GroupStore::instance().preload(); });
    // Fills the list from what the store holds now; changes after the delayed preload arrive
    // through the changed signal.
    refresh();
}

// Accepts either spelling of the key; 0 stands for a record that yields no id.
qint64 GroupListPage::groupIdOf(const Json &group)
{
    return framefields::recordId(group, "group_id", "groupId").value_or(0);
}

// Sorts by name first and then deals the groups out, so both halves keep the order. A group
// without an owner id counts as joined: with myUid 7, owners 7, 9 and none go to created, joined
// and joined. The result points at the caller's records, which must outlive it.
GroupListPage::Partition GroupListPage::partition(const QList<const Json *> &groups, qint64 myUid)
{
    QList<std::pair<QString, const Json *>> sorted;
    sorted.reserve(groups.size());
    // Reads each name once here instead of at each comparison of the sort.
    for (const Json *g : groups)
        sorted.append({nameOf(*g), g});
    // Stable, so groups with equal names keep the order they came in.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    Partition out;
    for (const auto &[name, g] : std::as_const(sorted)) {
        const std::optional<qint64> owner = framefields::recordId(*g, "owner_id", "ownerId");
        (owner && *owner == myUid ? out.created : out.joined).append(g);
    }
    return out;
}

void GroupListPage::setCurrentTab(int tab)
{
    if (tab < 0 || tab > 1)
        return;
    // Set before refresh, which picks the half to show by it.
    m_tab = tab;
    m_tabs->setCurrent(tab);
    refresh();
}

void GroupListPage::refresh()
{
    QList<const Json *> groups;
    for (const Json &g : GroupStore::instance().groups())
        groups.append(&g);
    const Partition parts = partition(groups, AuthStore::instance().uid());
    const QList<const Json *> &shown = m_tab == 0 ? parts.created : parts.joined;
    QList<GroupListView::Row> rows;
    rows.reserve(shown.size());
    for (const Json *g : shown)
        rows.append({groupIdOf(*g), nameOf(*g), json::str(*g, "avatar")});
    // One of the two fills the column, never both.
    m_empty->setVisible(rows.isEmpty());
    m_list->setVisible(!rows.isEmpty());
    m_list->setSelectedId(m_selected);
    m_list->setRows(std::move(rows));
}

void GroupListPage::openGroup(qint64 groupId)
{
    // Kept on the page, so a later refresh, also one from a tab switch, hands the same selection
    // to the list.
    m_selected = groupId;
    m_list->setSelectedId(groupId);
    if (m_onOpenGroup)
        m_onOpenGroup(groupId);
}

// ---------------------------------------------------------------------------------------------

GroupTabBar::GroupTabBar(const QStringList &labels, QWidget *parent)
    : QWidget(parent), m_labels(labels), m_anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("GroupTabBar"));
    setFixedHeight(40);
    setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    m_anim->setDuration(Theme::kThemeAnimationMs);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    // m_indicator is a position in tab widths: 0 is the first tab, 0.5 halfway to the second.
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_indicator = v.toReal();
        update();
    });
}

void GroupTabBar::setCurrent(int index)
{
    if (index == m_current)
        return;
    m_current = index;
    m_anim->stop();
    // Starts from where the bar is now: a change back to tab 0 at 0.5 slides from 0.5 to 0 without
    // a jump.
    m_anim->setStartValue(m_indicator);
    m_anim->setEndValue(qreal(index));
    m_anim->start();
    update();
}

QRect GroupTabBar::tabRect(int index) const
{
    // Whole pixels: a width of 301 with two tabs gives 150 each and leaves the last pixel column
    // to neither. The empty check avoids a division by zero.
    const int w = m_labels.isEmpty() ? width() : width() / int(m_labels.size());
    return QRect(index * w, 0, w, height());
}

void GroupTabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPixelSize(14);
    for (int i = 0; i < m_labels.size(); ++i) {
        f.setWeight(i == m_current ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        p.setPen(i == m_current ? kGreen : kTabGrey);
        p.drawText(tabRect(i), Qt::AlignCenter, m_labels[i]);
    }
    const QRect first = tabRect(0);
    // At width 300 with two tabs and m_indicator 0.5, the bar covers 75 to 225.
    const QRectF bar(first.width() * m_indicator, height() - kIndicator, first.width(), kIndicator);
    p.fillRect(bar, kGreen);
}

void GroupTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The rects do not overlap, so one release emits at most once. The highlight does not move
    // here but when setCurrent is called in answer.
    for (int i = 0; i < m_labels.size(); ++i)
        if (tabRect(i).contains(event->position().toPoint()))
            emit tabClicked(i);
}
