/*
 * Builds the plain widgets of the moments pages: a rounded white panel with an empty column for
 * rows, and a line to put between them.
 */
#include "features/moments/moments_cards.h"

#include "widgets/rounded_panel.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace momentscards {

QWidget *card(QWidget *parent, QVBoxLayout **rows)
{
    RoundedPanel::Style style;
    style.fill = Qt::white;
    style.radius = kRadius;
    style.clips = true;
    auto *panel = new RoundedPanel(style, parent);
    // The layout belongs to the panel, so the pointer handed out through `rows` is valid only
    // while the card lives.
    auto *lay = new QVBoxLayout(panel);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    *rows = lay;
    return panel;
}

QWidget *divider(QWidget *parent, int indent)
{
    auto *holder = new QWidget(parent);
    holder->setFixedHeight(1);
    auto *lay = new QHBoxLayout(holder);
    // The margin shifts only the line; the holder keeps the full row width.
    lay->setContentsMargins(indent, 0, 0, 0);
    auto *line = new QWidget(holder);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background:%1;").arg(Theme::color(Theme::kDivider).name()));
    lay->addWidget(line);
    return holder;
}

} // namespace momentscards
