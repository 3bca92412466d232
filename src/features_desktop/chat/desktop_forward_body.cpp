/*
 * Lets the user tick people and groups in a searchable list and hands the ticked ones on as
 * forward targets. Store changes run rebuild(), typing runs refilter(), and both end in setRows()
 * on the list; a row click comes back as rowToggled and lands in toggle(). The ticked keys belong
 * to the body and are copied to the list each time, so they outlast filtering and store changes.
 * submit() turns the keys into targets for m_onSubmit, which in pick() closes the popup with them
 * as its result.
 */
#include "features_desktop/chat/desktop_forward_body.h"

#include "core/auth/auth_store.h"
#include "core/store/avatar_names.h"
#include "core/store/chat_store.h"
#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "core/store/offered_message.h"
#include "widgets/avatar_picture_cache.h"
#include "widgets/desktop_popup.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/row_tints.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "utils/shown_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shared by the search bar, the rows and the footer, so their left and right edges line up.
constexpr int kInset = 12;
constexpr int kAvatar = 44;
constexpr int kCheck = 22;
const QColor kChosen(0xD0, 0xE6, 0xFF);
const QColor kHover(0xE2, 0xE2, 0xE2);
const QColor kPinned(0xFA, 0xFA, 0xFA);
const QColor kGreen(0x07, 0xC1, 0x60);
const QColor kRule(0xED, 0xED, 0xED);

using Theme::pxFont;

} // namespace

// ---- The send button of the footer ----

class ForwardSendButton : public QWidget
{
public:
    explicit ForwardSendButton(QWidget *parent) : QWidget(parent)
    {
        // The size comes first because the spinner is centred from it: (92 - 14) / 2 = 39 and (36
        // - 14) / 2 = 11.
        setFixedSize(92, 36);
        setCursor(Qt::PointingHandCursor);
        m_spinner = new Spinner(14, Qt::white, this, 2);
        m_spinner->move((width() - 14) / 2, (height() - 14) / 2);
        m_spinner->hide();
    }
    std::function<void()> onTap;
    void setBusy(bool busy)
    {
        m_spinner->setVisible(busy);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // submit() disables the button while it sends, so the spinner's visibility keeps the green
        // at full strength then; a button disabled for lack of targets is dimmed.
        p.setOpacity(isEnabled() || m_spinner->isVisible() ? 1.0 : 0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        if (m_spinner->isVisible())
            return;
        p.setPen(Qt::white);
        p.setFont(pxFont(font(), 14));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("发送"));
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Qt sends the release to the widget that was pressed, even when the pointer has left it,
        // so a release outside is dropped here.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap)
            onTap();
    }

private:
    Spinner *m_spinner;
};

// ---- Rows ----

DesktopForwardList::DesktopForwardList(QWidget *parent)
    : PaintedRowList(120, parent), m_checks(new RowTints(viewport(), 120))
{
    setObjectName(QStringLiteral("DesktopForwardList"));
    setFrameShape(QFrame::NoFrame);
    setDelegate(this);
}

// Rows and ticks have to be in place before the calls below, because targetBackground() and
// retintAll() read both. The rows come by value, which lets toggle() pass the list's own rows back
// in.
void DesktopForwardList::setRows(QList<ForwardItem> rows, const QSet<QString> &selected)
{
    m_rows = std::move(rows);
    m_selected = selected;
    dropHoverIfGone();
    retintAll();
    reload();
}

// The first match wins: ticked, then plain, hovered, pinned, white. A pinned row that is ticked
// and under the pointer thus gets kChosen. A row out of range gives an invalid colour.
QColor DesktopForwardList::targetBackground(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    const ForwardItem &i = m_rows[row];
    if (m_selected.contains(i.key))
        return kChosen;
    if (m_plain)
        return Qt::white;
    if (hoveredId() == idOf(i))
        return kHover;
    return i.pinned ? kPinned : QColor(Qt::white);
}

void DesktopForwardList::setPlainRows(bool on)
{
    m_plain = on;
    retintAll();
}

void DesktopForwardList::retintAll()
{
    retint();
    // An unticked row gets a fully transparent target instead of none, so each row has one in both
    // states.
    QHash<qint64, QColor> checks;
    for (const ForwardItem &i : std::as_const(m_rows))
        checks.insert(idOf(i), m_selected.contains(i.key) ? kGreen : QColor(0, 0, 0, 0));
    m_checks->setTargets(checks);
}

void DesktopForwardList::paintRow(QPainter &p, int row, const QRect &rect)
{
    const ForwardItem &item = m_rows[row];
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect, shownBackground(row));

    // With a row height of 60 this leaves (60 - 44) / 2 = 8 px above and below the avatar.
    const QRect avatar(rect.left() + kInset, rect.top() + (kRowHeight - kAvatar) / 2, kAvatar, kAvatar);
    p.setFont(font());
    AvatarPictureCache::instance().paint(p, avatar,
                                         item.isGroup ? avatarname::group(item.targetId, item.name)
                                                      : avatarname::person(item.targetId, item.name),
                                         item.avatar);
    // QRect::right() is the last pixel inside, hence the + 1. In a row starting at 0 the avatar
    // ends at 56, so the disc runs from 42 to 58 and its pin starts at 44.
    if (item.pinned) {
        // A 12 px pin in a white disc (2 px around it) over the avatar's corner by 2 px.
        const QRectF disc(avatar.right() + 1 + 2 - 16, avatar.top() - 2, 16, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(disc);
        p.drawPixmap(QPointF(disc.left() + 2, disc.top() + 2), lineIcon(LineIcon::Pin, 12, QColor(0x8F, 0x8F, 0x92)));
    }

    // The check: a 22 px circle with 6 px around it at the right end.
    const QRectF check(rect.right() + 1 - kInset - 6 - kCheck, rect.top() + (kRowHeight - kCheck) / 2.0, kCheck, kCheck);
    // The ring and the tick follow the selection at once, while the fill is the colour m_checks
    // shows at this moment.
    const bool chosen = m_selected.contains(item.key);
    const QColor fill = m_checks->shown(idOf(item), chosen ? kGreen : QColor(0, 0, 0, 0));
    QPen ring(chosen ? kGreen : QColor(0xCC, 0xCC, 0xCC));
    ring.setWidthF(1.2);
    p.setPen(ring);
    p.setBrush(fill);
    // Half the pen's width of 1.2 is taken off each side, so the ring stays within the 22 px.
    p.drawEllipse(check.adjusted(0.6, 0.6, -0.6, -0.6));
    if (chosen)
        p.drawPixmap(QPointF(check.center().x() - 8, check.center().y() - 8), lineIcon(LineIcon::Check, 16, Qt::white));

    const QFont nameFont = pxFont(font(), 13, QFont::Medium);
    const QFont kindFont = pxFont(font(), 12);
    const QFontMetrics nameFm(nameFont), kindFm(kindFont);
    // In a row 520 px wide the text runs from 12 + 44 + 12 = 68 to 468: the check starts at 480,
    // less 6 px of its own space and a 6 px gap.
    const int left = avatar.right() + 1 + 12;
    const int right = int(check.left()) - 6 - 6;
    const int textH = nameFm.height() + 6 + kindFm.height();
    int y = rect.top() + (kRowHeight - textH) / 2;
    int x = left;
    if (item.isGroup) {
        p.drawPixmap(x, y + (nameFm.height() - 13) / 2, lineIcon(LineIcon::Group, 13, QColor(0x5E, 0x61, 0x67)));
        // Only the name moves right for the group icon; the line below it starts at `left` again.
        x += 13 + 4;
    }
    p.setFont(nameFont);
    p.setPen(QColor(0x22, 0x22, 0x22));
    // In a very narrow row the check may lie left of the text, so the width is kept from going
    // negative.
    const int nameW = std::max(0, right - x);
    p.drawText(QRect(x, y, nameW, nameFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               showntext::elided(nameFm, item.name, Qt::ElideRight, nameW));
    y += nameFm.height() + 6;
    p.setFont(kindFont);
    p.setPen(QColor(0x70, 0x75, 0x79));
    p.drawText(QRect(left, y, std::max(0, right - left), kindFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               item.isGroup ? QStringLiteral("群聊") : QStringLiteral("私聊"));
    p.restore();
}

// ---- The body ----

DesktopForwardBody::DesktopForwardBody(OnSubmit onSubmit, QWidget *parent)
    : QWidget(parent), m_onSubmit(std::move(onSubmit))
{
    setObjectName(QStringLiteral("DesktopForwardBody"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Search bar: a 38 px white field with a light border, 12 px from the sides and top.
    auto *barHost = new QWidget(this);
    auto *barOuter = new QVBoxLayout(barHost);
    barOuter->setContentsMargins(kInset, kInset, kInset, 10);
    auto *bar = new QWidget(barHost);
    bar->setObjectName(QStringLiteral("ForwardSearchBar"));
    bar->setFixedHeight(38);
    bar->setAttribute(Qt::WA_StyledBackground);
    // The rule names the object, so the border does not spread to the field and the clear button
    // inside.
    bar->setStyleSheet(QStringLiteral("#ForwardSearchBar{background:white;border:1px solid #EDEDED;border-radius:8px;}"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    m_search = pcsearch::addField(row, bar, QStringLiteral("搜索好友/群聊/会话"));
    m_clear = pcsearch::clearButton(bar);
    row->addWidget(m_clear);
    barOuter->addWidget(bar);
    col->addWidget(barHost);

    m_list = new DesktopForwardList(this);
    col->addWidget(m_list, 1);

    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("ForwardFooter"));
    footer->setFixedHeight(56);
    footer->setAttribute(Qt::WA_StyledBackground);
    footer->setStyleSheet(QStringLiteral("#ForwardFooter{background:white;border-top:1px solid #EDEDED;}"));
    auto *frow = new QHBoxLayout(footer);
    frow->setContentsMargins(kInset, 0, kInset, 0);
    m_count = new QLabel(footer);
    m_count->setTextFormat(Qt::PlainText);
    m_count->setStyleSheet(QStringLiteral("color:#8A8A8A;font-size:13px;"));
    frow->addWidget(m_count);
    frow->addStretch(1);
    m_send = new ForwardSendButton(footer);
    m_send->onTap = [this] { submit(); };
    frow->addWidget(m_send);
    col->addWidget(footer);

    // Blanks alone do not bring up the clear button, yet the text goes to the filter untrimmed.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clear->setVisible(!text.trimmed().isEmpty());
        refilter();
    });
    connect(m_clear, &QToolButton::clicked, m_search, &QLineEdit::clear);
    connect(m_list, &DesktopForwardList::rowToggled, this, &DesktopForwardBody::toggle);
    connect(&ChatStore::instance(), &ChatStore::changed, this, &DesktopForwardBody::rebuild);
    connect(&FriendStore::instance(), &FriendStore::changed, this, &DesktopForwardBody::rebuild);
    connect(&GroupStore::instance(), &GroupStore::changed, this, &DesktopForwardBody::rebuild);
    // Comes last because it reads the search field and writes to the list, the counter and the
    // send button.
    rebuild();
}

// m_selected is left alone, so a ticked row that returns with a later store change is still
// ticked.
void DesktopForwardBody::rebuild()
{
    m_items = ForwardTargets::buildFromStores();
    refilter();
}

void DesktopForwardBody::refilter()
{
    QList<ForwardItem> shown;
    const QString text = m_search->text();
    for (const ForwardItem &i : std::as_const(m_items))
        if (ForwardTargets::matches(i, text))
            shown.append(i);
    m_list->setRows(std::move(shown), m_selected);
    updateFooter();
}

void DesktopForwardBody::toggle(const QString &key)
{
    // QSet::remove() answers false when the key was absent, so one call serves both ways: the
    // first click on a row inserts its key, the second takes it out. The rows stay as they are,
    // since a tick does not affect the filter.
    if (!m_selected.remove(key))
        m_selected.insert(key);
    m_list->setRows(m_list->rows(), m_selected);
    updateFooter();
}

// With three ticks and a search that hides two of them, this still reads "已选择 3 个".
QString DesktopForwardBody::footerText() const
{
    // Chosen keys count even when their row has gone meanwhile.
    return m_selected.isEmpty() ? QStringLiteral("请选择目标")
                                : QStringLiteral("已选择 %1 个").arg(m_selected.size());
}

bool DesktopForwardBody::canSend() const { return !m_sending && !m_selected.isEmpty(); }

void DesktopForwardBody::updateFooter()
{
    m_count->setText(footerText());
    m_send->setEnabled(canSend());
    m_send->setCursor(canSend() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void DesktopForwardBody::submit()
{
    if (!canSend())
        return;
    // Set before the callback runs, so a second submit() from within it stops at canSend().
    m_sending = true;
    m_send->setBusy(true);
    updateFooter();
    // Looks in m_items and not in the list's rows, so ticked rows that the search hides are
    // forwarded too.
    const QList<ForwardTarget> targets =
        ForwardTargets::selectedTargets(m_items, m_selected, AuthStore::instance().uid());
    // The callback may destroy this body, for example by closing the popup that holds it; the
    // guard tells whether members may still be touched.
    QPointer<DesktopForwardBody> self(this);
    if (m_onSubmit)
        m_onSubmit(targets);
    if (!self)
        return;
    // A body that survives the callback can send again, with its ticks kept.
    m_sending = false;
    m_send->setBusy(false);
    updateFooter();
}

void DesktopForwardBody::closeWhenGone(qint64 convId, QStringList msgIds)
{
    // Without ids there is nothing to wait for; this is the case when pick() is called with its
    // defaults.
    if (msgIds.isEmpty())
        return;
    OfferWatch::whenGone(this, convId, std::move(msgIds), [this](offered::State) { ModalOverlay::closeWith(this, {}); });
}

QCoro::Task<QList<ForwardTarget>> DesktopForwardBody::pick(QWidget *context, qint64 convId, QStringList msgIds)
{
    auto *body = new DesktopForwardBody(nullptr);
    body->closeWhenGone(convId, std::move(msgIds));
    // Set after construction because the callback needs the body's own pointer to close the popup
    // around it.
    body->m_onSubmit = [body](QList<ForwardTarget> targets) {
        ModalOverlay::closeWith(body, QVariant::fromValue(targets));
    };
    DesktopPopupOptions opts;
    opts.minWidth = 520;
    opts.maxWidth = 620;
    opts.minHeight = 560;
    opts.maxHeight = 720;
    opts.showBack = true;
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav) {
        // No popup has taken the body yet, so it is freed here; the caller gets the same empty
        // list as after a popup closed without a choice.
        delete body;
        co_return QList<ForwardTarget>();
    }
    auto *popup = new DesktopPopup(body, QStringLiteral("转发"), opts);
    popup->setInitialFocus(body->searchField());
    // From here on neither `context` nor `body` is used again, so both may be gone by the time the
    // coroutine resumes.
    auto shown = nav->showModal(popup);
    const QVariant result = co_await std::move(shown);
    // A QVariant that holds no target list converts to an empty one, which covers closing without
    // a choice.
    co_return result.value<QList<ForwardTarget>>();
}
