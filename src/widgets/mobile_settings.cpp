/*
 * Builds ready-styled widgets for settings pages and hands them to the caller, keeping no state
 * between calls. A page starts with pageColumn(), which gives the column for the cards; card()
 * gives the column for the rows, and entryRow(), switchRow() and divider() make what goes into it.
 * A returned widget has a parent at most: putting it into a layout is the caller's part. Rows are
 * transparent, which lets the card's white show through them.
 */
#include "widgets/mobile_settings.h"

#include "widgets/mobile_icons.h"
#include "widgets/mobile_page.h"
#include "widgets/rounded_panel.h"
#include "widgets/setting_cell.h"
#include "widgets/switch_cell.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace mobilesettings {

QVBoxLayout *pageColumn(QWidget *page, MobileAppBar *bar)
{
    const QColor ground = Theme::color(Theme::kPageBackground);
    QWidget *body = mobilepage::scrollingBody(mobilepage::column(page, ground, bar), ground);
    auto *list = new QVBoxLayout(body);
    list->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    list->setSpacing(12);
    return list;
}

namespace {

// Being a template, it returns the type it was given, so elidedLabel() can go on with
// ElidedLabel's own calls. Plain text keeps angle brackets in a title or a name from being
// rendered as markup.
template <typename Label> Label *styled(Label *l, int px, int weight, const QString &colour)
{
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color:%1;").arg(colour));
    return l;
}

} // namespace

QLabel *label(const QString &text, int px, int weight, const QString &colour, QWidget *parent)
{
    return styled(new QLabel(text, parent), px, weight, colour);
}

ElidedLabel *elidedLabel(int px, int weight, const QString &colour, QWidget *parent, bool textWidth)
{
    auto *l = styled(new ElidedLabel(parent), px, weight, colour);
    l->setTextWidthWanted(textWidth);
    // setAlignment() replaces both directions, so the vertical centring has to be named again
    // beside the right alignment.
    if (textWidth)
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

RoundedPanel *card(QWidget *parent, QVBoxLayout **rows, int radius)
{
    auto *panel = new RoundedPanel({Qt::white, qreal(radius)}, parent);
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (rows)
        *rows = col;
    return panel;
}

QWidget *divider(QWidget *parent, int left, int right)
{
    auto *host = new QWidget(parent);
    host->setFixedHeight(1);
    // The inset comes from the host's margins, and only the inner line is coloured. Beside a
    // default tile the title of entryRow() starts at 16 + 32 + 14 = 62, so `left` = 62 begins the
    // line under it.
    auto *lay = new QHBoxLayout(host);
    lay->setContentsMargins(left, 0, right, 0);
    auto *line = new QWidget(host);
    line->setObjectName(QStringLiteral("cardDivider"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:#EDEDED;"));
    lay->addWidget(line);
    return host;
}

QLabel *chevron(QWidget *parent, int size)
{
    auto *label = new QLabel(parent);
    label->setPixmap(mobileIcon(MobileIcon::ChevronRight, size, Theme::color(Theme::kTextHint)));
    return label;
}

QLabel *iconTile(const QPixmap &icon, const QColor &colour, int side, int radius, QWidget *parent)
{
    auto *square = new QLabel(parent);
    square->setFixedSize(side, side);
    square->setAlignment(Qt::AlignCenter);
    square->setPixmap(icon);
    QColor tint = colour;
    tint.setAlphaF(0.12);
    // HexArgb writes the alpha into the colour; the default form of name() would drop it and give
    // a solid tile.
    square->setStyleSheet(
        QStringLiteral("background:%1;border-radius:%2px;").arg(tint.name(QColor::HexArgb)).arg(radius));
    return square;
}

SettingCell *entryRow(const Entry &entry, QWidget *parent)
{
    auto *content = new QWidget();
    // Clicks fall through the content and its children to the row, which handles the tap; a widget
    // passed as `extra` therefore gets no mouse input.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *lay = new QHBoxLayout(content);
    lay->setContentsMargins(16, 0, 14, 0);
    lay->setSpacing(0);
    if (!entry.icon.isNull()) {
        lay->addWidget(iconTile(entry.icon, entry.tint, entry.tileSide, entry.tileRadius, content));
        lay->addSpacing(14);
    }
    auto *title = new QLabel(entry.title, content);
    title->setObjectName(QStringLiteral("entryTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    f.setPixelSize(entry.titlePx);
    title->setFont(f);
    title->setStyleSheet(QStringLiteral("color:rgba(0,0,0,222);"));
    lay->addWidget(title, 1);
    if (entry.extra) {
        // The row takes over `extra`, so an Entry that has one can make only one row.
        entry.extra->setParent(content);
        lay->addWidget(entry.extra, 0, Qt::AlignVCenter);
        lay->addSpacing(6);
    }
    if (entry.chevron)
        lay->addWidget(chevron(content));

    SettingCell::Args args;
    args.content = content;
    args.margin = 0;
    args.onTap = entry.onTap;
    auto *row = new SettingCell(std::move(args), parent);
    row->setObjectName(QStringLiteral("entryRow"));
    row->setAccessibleName(entry.title);
    row->setBackground(Qt::transparent);
    row->setRadius(kCardRadius);
    row->setPressedShade(Theme::color(Theme::kPressShade));
    row->setFixedHeight(entry.height);
    if (entry.onTap)
        row->setCursor(Qt::PointingHandCursor);
    return row;
}

SwitchCell *switchRow(const QString &title, bool value, std::function<void(bool)> onChanged, QWidget *parent)
{
    auto *row = new SwitchCell(title, value, std::move(onChanged), parent);
    row->setAccessibleName(title);
    row->setBackground(Qt::transparent);
    row->setRadius(kCardRadius);
    row->setFixedHeight(50);
    row->setCursor(Qt::PointingHandCursor);
    // The title at the size of the entry rows beside it.
    if (auto *label = row->findChild<QLabel *>()) {
        // The title label is made inside SwitchCell, hence the search; the first QLabel found is
        // taken.
        QFont f = label->font();
        f.setPixelSize(16);
        label->setFont(f);
        label->setStyleSheet(QStringLiteral("color:rgba(0,0,0,222);"));
    }
    return row;
}

} // namespace mobilesettings
