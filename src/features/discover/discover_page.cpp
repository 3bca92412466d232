/*
 * Builds the discover tab as a white card with two tappable rows, the first of which can carry a
 * badge for unread moments notices. The count comes from the shared WSClient: it is read once
 * while the page is built and then followed through its change signal. Both ways lead through
 * MomentsBadge::forCount(), which turns the number into a kind and a text, and on to
 * BadgeView::setBadge(), which sizes, shows or hides the badge. A tap looks up the navigator and
 * pushes a new page on it.
 */
#include "features/discover/discover_page.h"

#include "core/ws/ws_client.h"
#include "features/discover/scan_qr_code_page.h"
#include "features/moments/moments_page.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_icons.h"
#include "widgets/mobile_page.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pressable.h"
#include "widgets/rounded_panel.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
// These are 0xAARRGGBB values for QColor::fromRgba(), which takes the top byte as alpha; FF makes
// them opaque.
constexpr unsigned kBadgeRed = 0xFFF44336;
constexpr unsigned kMomentsGreen = 0xFF07C160;
constexpr unsigned kScanBlue = 0xFF3A7AFE;
constexpr int kCardRadius = 12;
} // namespace

// The limits are tested from low to high: 0 or a negative count gives no badge, 9 a dot, 10 the
// pill "10", 99 the pill "99" and 100 the pill "99+". A dot has no text, so the badges for 1 to 9
// compare equal and moving between them changes nothing on screen.
MomentsBadge MomentsBadge::forCount(int n)
{
    if (n < 1)
        return {};
    if (n <= 9)
        return {Kind::Dot, {}};
    return {Kind::Pill, n > 99 ? QStringLiteral("99+") : QString::number(n)};
}

// The moments badge: a 10 x 10 dot, or white 10 px text in a 10 px high pill (6 px either
// side, 2 px above and below).
class BadgeView : public QWidget
{
public:
    explicit BadgeView(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("momentsBadge"));
        m_font = font();
        m_font.setPixelSize(10);
        // Presses go through to the row underneath, so a tap on the badge works like a tap beside
        // it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // A new view already holds None, so a first call with None returns early and hides nothing;
    // whoever creates the view has to hide it.
    void setBadge(const MomentsBadge &b)
    {
        if (b == m_badge)
            return;
        m_badge = b;
        if (b.kind == MomentsBadge::Kind::None) {
            setFixedSize(0, 0);
            hide();
        } else if (b.kind == MomentsBadge::Kind::Dot) {
            setFixedSize(10, 10);
            show();
        } else {
            const QFontMetrics fm(m_font);
            // The 12 is 6 px on either side and the 4 is 2 px above and below. The text counts for
            // at least 10 px, so a pill is never lower than 14 px.
            setFixedSize(fm.horizontalAdvance(b.text) + 12, qMax(10, fm.ascent() + fm.descent() - 2) + 4);
            show();
        }
        // The text can change while the size stays the same, and then no resize would bring a
        // repaint.
        update();
    }
    const MomentsBadge &badge() const { return m_badge; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kBadgeRed));
        if (m_badge.kind == MomentsBadge::Kind::Dot) {
            p.drawEllipse(QRectF(rect()));
            return;
        }
        // Qt caps a corner radius at half the side, so a pill 14 px high ends in half circles of 7
        // px.
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        p.setFont(m_font);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, m_badge.text);
    }

private:
    MomentsBadge m_badge;
    QFont m_font;
};

namespace {

// One row: the icon on its tinted 40 x 40 square, the title, the badge and a chevron.
Pressable *tile(QWidget *parent, const QPixmap &icon, QColor colour, const QString &title, QWidget *badge)
{
    auto *row = new Pressable(parent);
    // Transparent on the card, which paints the white and the rounded corners.
    row->setPressedShade(Theme::color(Theme::kPressShade));
    row->setRadius(kCardRadius);
    row->setCursor(Qt::PointingHandCursor);
    row->setAccessibleName(title);
    auto *lay = new QHBoxLayout(row);
    lay->setContentsMargins(14, 12, 14, 12);
    lay->setSpacing(0);
    auto *square = new QLabel(row);
    square->setFixedSize(40, 40);
    square->setAlignment(Qt::AlignCenter);
    square->setPixmap(icon);
    QColor tint = colour;
    tint.setAlphaF(0.12);
    // HexArgb keeps the alpha in the style sheet; the plain name() would drop it and make the
    // square opaque.
    square->setStyleSheet(QStringLiteral("background:%1;border-radius:10px;").arg(tint.name(QColor::HexArgb)));
    lay->addWidget(square);
    lay->addSpacing(12);
    auto *label = new QLabel(title, row);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(16);
    f.setWeight(QFont::Medium);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color:rgba(0,0,0,222);"));
    lay->addWidget(label, 1);
    // Without a badge the row also leaves out the 10 px gap. Adding the badge to the layout makes
    // it a child of this row.
    if (badge) {
        lay->addWidget(badge, 0, Qt::AlignVCenter);
        lay->addSpacing(10);
    }
    auto *chevron = new QLabel(row);
    chevron->setPixmap(mobileIcon(MobileIcon::ChevronRight, 20, QColor(0x9E, 0x9E, 0x9E)));
    lay->addWidget(chevron);
    return row;
}


} // namespace

DiscoverPage::DiscoverPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DiscoverPage"));
    MobileAppBar::Style bar;
    bar.leading = MobileAppBar::Leading::None;
    bar.titlePx = 18;
    bar.foreground = Qt::black;
    const QColor ground = Theme::color(Theme::kPageBackground);
    QVBoxLayout *col = mobilepage::column(this, ground, new MobileAppBar(QStringLiteral("发现"), bar));
    QWidget *body = mobilepage::scrollingBody(col, ground);
    auto *list = new QVBoxLayout(body);
    list->setContentsMargins(12, 12, 12, 12);
    list->setSpacing(0);
    // The white card with rounded corners that stacks the rows.
    auto *card = new RoundedPanel({Qt::white, kCardRadius}, body);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    m_badge = new BadgeView(card);
    // An explicit hide() keeps the badge hidden when the page is shown; Qt would otherwise show it
    // along with its parent.
    m_badge->hide();
    m_moments = tile(card, lineIcon(LineIcon::Group, 20, QColor::fromRgba(kMomentsGreen)), QColor::fromRgba(kMomentsGreen),
                     QStringLiteral("朋友圈"), m_badge);
    m_moments->setObjectName(QStringLiteral("momentsRow"));
    m_moments->setOnTap([this] {
        if (AppNavigator *nav = AppNavigator::of(this))
            nav->push(new MomentsPage());
    });
    rows->addWidget(m_moments);
    m_scan = tile(card, mobileIcon(MobileIcon::Scanner, 20, QColor::fromRgba(kScanBlue)), QColor::fromRgba(kScanBlue),
                  QStringLiteral("扫一扫"), nullptr);
    m_scan->setObjectName(QStringLiteral("scanRow"));
    m_scan->setOnTap([this] {
        if (AppNavigator *nav = AppNavigator::of(this))
            nav->push(new ScanQRCodePage());
    });
    rows->addWidget(m_scan);
    list->addWidget(card);
    list->addStretch(1);

    WSClient &ws = WSClient::instance();
    m_badge->setBadge(MomentsBadge::forCount(ws.momentsUnread()));
    // With the page as context object the connection ends when the page is destroyed, so the
    // lambda cannot reach a deleted badge.
    connect(&ws, &WSClient::momentsUnreadChanged, this, [this](int n) { m_badge->setBadge(MomentsBadge::forCount(n)); });
}

MomentsBadge DiscoverPage::momentsBadge() const { return m_badge->badge(); }
