/*
 * Builds a page with two cards of tappable rows, one row for each visibility rule, and hands the
 * tapped rule back to the caller that pushed the page. The constructor does all the work: it
 * groups the rules into cards, takes each row's texts from the static helpers and gives the row a
 * tap handler that pops the page. The page stores neither the rule nor the counts it was given, so
 * the check mark and the subtitles are fixed when it is built. The label for the compose page
 * shares the titles used here, which keeps both places in the same words.
 */
#include "features/moments/visibility_select_page.h"

#include "features/moments/moments_cards.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_icons.h"
#include "widgets/mobile_page.h"
#include "widgets/pressable.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString chosen(int n) { return QStringLiteral("已选 %1 人").arg(n); }

// The literals are UTF-8 bytes, so callers convert them with QString::fromUtf8. The switch has no
// default case, so a compiler can warn when a new enumerator lacks a title; the empty string after
// it serves only a value outside the enum.
const char *titleOf(MomentVisibility v)
{
    switch (v) {
    case MomentVisibility::Public: return "公开";
    case MomentVisibility::Friends: return "仅好友可见";
    case MomentVisibility::Private: return "私密";
    case MomentVisibility::ExcludeSome: return "不给某些好友看";
    case MomentVisibility::IncludeSome: return "仅给某些好友看";
    }
    return "";
}

Pressable *row(QWidget *parent, MomentVisibility v, bool current, const QString &sub, bool chevron)
{
    auto *r = new Pressable(parent);
    r->setObjectName(QStringLiteral("visibility_") + momentvisibility::name(v));
    r->setPressedShade(Theme::color(Theme::kPressShade));
    r->setCursor(Qt::PointingHandCursor);
    r->setAccessibleName(QString::fromUtf8(titleOf(v)));
    auto *lay = new QHBoxLayout(r);
    lay->setContentsMargins(16, 12, 12, 12);
    lay->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *title = new QLabel(QString::fromUtf8(titleOf(v)), r);
    title->setStyleSheet(QStringLiteral("color:#1F1F1F;font-size:16px;"));
    auto *subtitle = new QLabel(sub, r);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:13px;"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    lay->addLayout(texts, 1);
    // The label is added to every row and keeps its 22 px even without a pixmap, so the texts have
    // the same room whether or not the row is the current one.
    auto *check = new QLabel(r);
    check->setObjectName(QStringLiteral("check"));
    check->setFixedSize(22, 22);
    if (current)
        check->setPixmap(mobileIcon(MobileIcon::Check, 22, Theme::color(Theme::kGreen)));
    lay->addWidget(check);
    if (chevron) {
        auto *arrow = new QLabel(r);
        arrow->setPixmap(mobileIcon(MobileIcon::ChevronRight, 18, QColor(0xBD, 0xBD, 0xBD)));
        lay->addWidget(arrow);
    }
    return r;
}

} // namespace

// A count of zero is not special here: ExcludeSome with no friends gives "已选 0 人", while the row's
// subtitle for the same state is "选择好友".
QString VisibilitySelectPage::label(MomentVisibility v, int excludeCount, int includeCount)
{
    if (v == MomentVisibility::ExcludeSome)
        return chosen(excludeCount);
    if (v == MomentVisibility::IncludeSome)
        return chosen(includeCount);
    return QString::fromUtf8(titleOf(v));
}

QString VisibilitySelectPage::subtitle(MomentVisibility v, int excludeCount, int includeCount)
{
    switch (v) {
    case MomentVisibility::Public: return QStringLiteral("所有人可见");
    case MomentVisibility::Friends: return QStringLiteral("只有好友能看到");
    case MomentVisibility::Private: return QStringLiteral("仅自己可见");
    case MomentVisibility::ExcludeSome: return excludeCount ? chosen(excludeCount) : QStringLiteral("选择好友");
    case MomentVisibility::IncludeSome: return includeCount ? chosen(includeCount) : QStringLiteral("选择好友");
    }
    return QString();
}

VisibilitySelectPage::VisibilitySelectPage(MomentVisibility current, int excludeCount, int includeCount, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("VisibilitySelectPage"));
    auto *bar = new MobileAppBar(QStringLiteral("谁可以看"));
    bar->leadingButton()->setToolTip(QStringLiteral("返回"));
    const QColor ground = Theme::color(Theme::kPageBackground);
    QVBoxLayout *col = mobilepage::column(this, ground, bar);
    QWidget *body = mobilepage::scrollingBody(col, ground);
    auto *lay = new QVBoxLayout(body);
    const int m = momentscards::kPageMargin;
    lay->setContentsMargins(m, m, m, m);
    lay->setSpacing(m);
    const QList<QList<MomentVisibility>> cards{
        {MomentVisibility::Public, MomentVisibility::Friends, MomentVisibility::Private},
        {MomentVisibility::ExcludeSome, MomentVisibility::IncludeSome}};
    for (const auto &values : cards) {
        QVBoxLayout *rows = nullptr;
        QWidget *c = momentscards::card(body, &rows);
        for (int i = 0; i < values.size(); ++i) {
            const MomentVisibility v = values[i];
            // A divider goes above each row but the first: three rows get two dividers, and none
            // touches the card's edge.
            if (i)
                rows->addWidget(momentscards::divider(c));
            // The two rules that depend on a list of friends get the arrow at the right.
            const bool listRule = v == MomentVisibility::ExcludeSome || v == MomentVisibility::IncludeSome;
            Pressable *r = row(c, v, v == current, subtitle(v, excludeCount, includeCount), listRule);
            // The rule is captured by value because the tap comes long after this loop has ended.
            // It travels as an int, so the receiver has to cast it back to MomentVisibility.
            r->setOnTap([this, v] {
                if (AppNavigator::isOpen(this))
                    AppNavigator::of(this)->popPage(this, int(v));
            });
            rows->addWidget(r);
        }
        lay->addWidget(c);
    }
    // Takes up the spare height, so that the cards stay at the top instead of spreading over the
    // page.
    lay->addStretch(1);
}
