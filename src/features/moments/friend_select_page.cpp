/*
 * Lets the user search friends and tick several, then closes with the chosen ids. The page owns
 * the rows and the selection, and the painted list reads both through its page pointer. Typing or
 * a change in the friend store runs rebuild, which makes the rows afresh and reloads the list; a
 * tap runs toggle, which changes the selection, starts the mark's fade and updates the count in
 * the title. Selection is held by id, apart from the rows, so filtering does not alter it.
 */
#include "features/moments/friend_select_page.h"

#include "core/store/avatar_names.h"
#include "core/store/friend_store.h"
#include "features/moments/moments_cards.h"
#include "widgets/app_navigator.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_button.h"
#include "widgets/mobile_page.h"
#include "widgets/mobile_text_field.h"
#include "widgets/pc/line_icons.h"
#include "widgets/selection_mark.h"
#include "widgets/theme.h"
#include "widgets/virtual_list_view.h"
#include "utils/shown_text.h"

#include <QDateTime>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kRowHeight = 64;
constexpr int kAvatar = 40;
constexpr int kSide = 16;
constexpr int kMark = 22;

// The first of `keys` whose value is present (not null), or null.
Json firstPresent(const Json &record, std::initializer_list<const char *> keys)
{
    // Anything other than an object counts as having none of the keys.
    if (!record.is_object())
        return Json();
    for (const char *key : keys) {
        const auto it = record.find(key);
        if (it != record.end() && !it->is_null())
            return *it;
    }
    return Json();
}
} // namespace

// The painted rows of the selector: only the rows on screen cost anything, so a list of
// thousands of friends filters as fast as a short one.
class FriendSelectList : public VirtualListView, private VirtualListDelegate
{
public:
    explicit FriendSelectList(FriendSelectPage *page) : VirtualListView(page), m_page(page)
    {
        setObjectName(QStringLiteral("friendList"));
        setFrameShape(QFrame::NoFrame);
        // The viewport paints its own white ground, so the space below the last row matches the
        // rows.
        viewport()->setAutoFillBackground(true);
        QPalette pal = viewport()->palette();
        pal.setColor(QPalette::Window, Qt::white);
        viewport()->setPalette(pal);
        m_fade.setInterval(16);
        connect(&m_fade, &QTimer::timeout, this, [this] {
            // The timer is stopped before the repaint is asked for, so one more frame follows the
            // last fade and draws the marks in their final state.
            if (!fading())
                m_fade.stop();
            viewport()->update();
        });
        connect(&AvatarPictureCache::instance(), &AvatarPictureCache::loaded, this, [this] { viewport()->update(); });
        setDelegate(this);
    }

    // The mark of `id` cross-fades to its new state.
    void startFade(qint64 id)
    {
        // A second tap on the same friend replaces the start time, so the fade begins again for
        // the new direction.
        m_fadeStart.insert(id, QDateTime::currentMSecsSinceEpoch());
        m_fade.start();
        viewport()->update();
    }

private:
    int rowCount() const override { return int(m_page->rows().size()); }
    QString rowKey(int row) const override { return QString::number(m_page->rows().at(row).id); }
    int measureRow(int, int) override { return kRowHeight; }

    bool fading() const
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        return std::any_of(m_fadeStart.cbegin(), m_fadeStart.cend(),
                           [now](qint64 start) { return now - start < SelectionMark::kFadeMs; });
    }

    // Gives 0 for an empty mark and 1 for a full one. A quarter of the way through a fade, a newly
    // ticked friend has 0.25 and a newly cleared one 0.75. Finished fades stay in the map; the
    // clamp holds them at their end value.
    qreal markState(qint64 id) const
    {
        const bool on = m_page->selected().contains(id);
        const auto it = m_fadeStart.constFind(id);
        if (it == m_fadeStart.cend())
            return on ? 1 : 0;
        const qreal k = std::clamp(qreal(QDateTime::currentMSecsSinceEpoch() - *it) / SelectionMark::kFadeMs, 0.0, 1.0);
        return on ? k : 1 - k;
    }

    void paintRow(QPainter &p, int row, const QRect &rect) override
    {
        const FriendSelectPage::Row &r = m_page->rows().at(row);
        p.fillRect(rect, Qt::white);
        const QRect avatar(rect.left() + kSide, rect.top() + (rect.height() - kAvatar) / 2, kAvatar, kAvatar);
        AvatarPictureCache::instance().paint(p, avatar, avatarname::person(r.id, r.name), r.avatar);
        const int textLeft = avatar.right() + 1 + 12;
        // Worked back from the right edge, whose pixel is included. In a row 360 wide the mark
        // starts at 359 - 16 - 22 + 1 = 322, leaving 16 pixels free, and the name gets 322 - 12 -
        // 68 = 242.
        const QRect mark(rect.right() - kSide - kMark + 1, rect.top() + (rect.height() - kMark) / 2, kMark, kMark);
        QFont f = font();
        f.setPixelSize(16);
        p.setFont(f);
        p.setPen(Theme::color(Theme::kTextPrimary));
        const QRect text(textLeft, rect.top(), mark.left() - 12 - textLeft, rect.height());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, showntext::elided(p.fontMetrics(), r.name, Qt::ElideRight, text.width()));
        SelectionMark::paint(p, QRectF(mark), markState(r.id), QColor(0xBD, 0xBD, 0xBD));
        // Drawn inside the row's own last pixel line, so it adds nothing to the height; the last
        // row has none.
        if (row + 1 < rowCount())
            p.fillRect(QRect(textLeft, rect.bottom(), rect.right() - textLeft + 1, 1), Theme::color(Theme::kDivider));
    }

    bool rowMouseEvent(int row, QMouseEvent *event, const QPoint &) override
    {
        // The pick happens on release. The row is checked against the present count before it is
        // used as an index into the page's rows.
        if (event->type() == QEvent::MouseButtonRelease && event->button() == Qt::LeftButton && row < rowCount()) {
            m_page->toggle(m_page->rows().at(row).id);
            return true;
        }
        return event->button() == Qt::LeftButton;
    }
    Qt::CursorShape rowCursor(int, const QPoint &) override { return Qt::PointingHandCursor; }

    FriendSelectPage *m_page;
    QHash<qint64, qint64> m_fadeStart; // id → when its mark started to change
    QTimer m_fade;
};

// Accepts an id stored as a number or as text and gives 0 when there is none to use; rowsOf drops
// those rows.
qint64 FriendSelectPage::idOf(const Json &record)
{
    const Json v = firstPresent(record, {"friend_id", "friendId", "userId", "uid", "id"});
    // Tested first because the next check also holds for unsigned numbers.
    if (v.is_number_unsigned())
        return qint64(v.get<quint64>());
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float()) {
        // The fraction is cut off, so 12.9 becomes 12. The bound lies just under the largest
        // qint64, about 9.223e18, which keeps the conversion in range; infinities and NaN give 0.
        const double d = std::trunc(v.get<double>());
        return std::isfinite(d) && std::abs(d) < 9.2e18 ? qint64(d) : 0;
    }
    if (v.is_string()) {
        bool ok = false;
        // The whole text has to be a decimal number: "42" gives 42, while "42a" and "0x2A" give 0.
        const qint64 id = json::text(v).toLongLong(&ok, 10);
        return ok ? id : 0;
    }
    return 0;
}

QString FriendSelectPage::nameOf(const Json &record)
{
    const Json first = firstPresent(record, {"remark", "name", "nickname", "nick"});
    const QString name = first.is_null() ? QString() : json::text(first).trimmed();
    if (!name.isEmpty())
        return name;
    // Reached when the first present value is blank. A remark of two spaces is present and hides
    // the name from the first lookup, so the name is looked up again without the remark.
    const Json plain = firstPresent(record, {"name", "nickname"});
    return plain.is_null() ? QString() : json::text(plain);
}

QString FriendSelectPage::avatarOf(const Json &record)
{
    const Json v = firstPresent(record, {"avatar", "avatarUrl", "url"});
    return v.is_null() ? QString() : json::text(v);
}

QList<FriendSelectPage::Row> FriendSelectPage::rowsOf(const QList<Json> &records, const QString &query)
{
    QList<Row> rows;
    rows.reserve(records.size());
    for (const Json &r : records)
        rows.append(Row{idOf(r), nameOf(r), avatarOf(r)});
    // Compares character codes, not a language's alphabet, so "Zoe" comes before "adam". Friends
    // with equal names keep the order they came in.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.name < b.name; });
    const QString q = query.toLower();
    // Both sides are lowered, so "LI" finds "Oliver". Removing rows keeps the sorted order, and an
    // empty query drops only rows without an id.
    rows.removeIf([&q](const Row &r) { return r.id == 0 || (!q.isEmpty() && !r.name.toLower().contains(q)); });
    return rows;
}

FriendSelectPage::FriendSelectPage(QList<qint64> selected, QWidget *parent) : QWidget(parent), m_selected(std::move(selected))
{
    setObjectName(QStringLiteral("FriendSelectPage"));
    m_bar = new MobileAppBar(QString());
    m_bar->leadingButton()->setToolTip(QStringLiteral("返回"));
    QPushButton *done = mobileTextButton(QStringLiteral("完成"), Theme::color(Theme::kGreen), 16, m_bar);
    done->setObjectName(QStringLiteral("doneButton"));
    connect(done, &QPushButton::clicked, this, [this] {
        // The result travels as a QList<qint64> inside the QVariant, so the code waiting for this
        // page has to read that same type.
        if (AppNavigator::isOpen(this))
            AppNavigator::of(this)->popPage(this, QVariant::fromValue(m_selected));
    });
    m_bar->addAction(done);
    const QColor ground = Theme::color(Theme::kPageBackground);
    QVBoxLayout *col = mobilepage::column(this, ground, m_bar);

    auto *body = new QWidget(this);
    auto *lay = new QVBoxLayout(body);
    const int m = momentscards::kPageMargin;
    lay->setContentsMargins(m, m, m, m);
    lay->setSpacing(m);
    MobileTextField::Style fieldStyle;
    fieldStyle.radius = momentscards::kRadius;
    m_search = new MobileTextField(lineIcon(LineIcon::Search, 18, QColor(0x9E, 0x9E, 0x9E)), QStringLiteral("搜索好友"),
                                   fieldStyle, body);
    m_search->setObjectName(QStringLiteral("searchField"));
    connect(m_search->edit(), &QLineEdit::textChanged, this, [this](const QString &text) {
        const QString query = text.trimmed();
        // The trimmed texts are compared, so typing a space before or after the query does not
        // rebuild the list.
        if (query == m_query)
            return;
        m_query = query;
        rebuild();
    });
    lay->addWidget(m_search);
    QVBoxLayout *rows = nullptr;
    QWidget *card = momentscards::card(body, &rows);
    m_list = new FriendSelectList(this);
    m_list->setParent(card);
    rows->addWidget(m_list);
    lay->addWidget(card, 1);
    col->addWidget(body, 1);

    connect(&FriendStore::instance(), &FriendStore::changed, this, &FriendSelectPage::rebuild);
    // Comes last because rebuild needs the list and updateTitle needs the bar, which was created
    // with an empty title.
    rebuild();
    updateTitle();
}

void FriendSelectPage::rebuild()
{
    // m_selected is left alone: a chosen friend who is filtered out, or no longer in the store,
    // still counts in the title and is still returned.
    m_rows = rowsOf(FriendStore::instance().friends().values(), m_query);
    m_list->reload();
}

void FriendSelectPage::toggle(qint64 id)
{
    // Removing first makes one call serve both directions. New ids go to the end, so the result
    // keeps the order of picking.
    if (!m_selected.removeOne(id))
        m_selected.append(id);
    m_list->startFade(id);
    updateTitle();
}

void FriendSelectPage::updateTitle()
{
    m_bar->setTitle(QStringLiteral("选择好友（已选 %1）").arg(m_selected.size()));
}
