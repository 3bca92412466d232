/*
 * Sets up two pressable containers, a settings row and a bare shading wrapper: look and tap action
 * go to the base class, the given views into a layout.
 */
#include "widgets/setting_cell.h"

#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>

SettingCell::SettingCell(Args args, QWidget *parent) : Pressable(parent)
{
    setObjectName(QStringLiteral("SettingCell"));
    setBackground(Qt::white);
    setPressedShade(Theme::color(Theme::kCellPressed));
    setOnTap(std::move(args.onTap));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(args.margin, args.margin, args.margin, args.margin);
    if (args.content) {
        row->addWidget(args.content);
        // The trailing view gets no place in the row and would be left without an owner, so the
        // caller must not use it after this. m_title stays null here, and so does titleLabel().
        delete args.trailing;
        return;
    }
    m_title = new QLabel(this);
    // Markup in a title is shown as typed.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(args.title);
    QFont f = m_title->font();
    f.setPixelSize(Theme::kFontBody + 2);
    m_title->setFont(args.titleFont.value_or(f));
    // The stretch gives the title all spare width, which keeps the trailing view at the right
    // edge.
    row->addWidget(m_title, 1);
    if (args.trailing)
        row->addWidget(args.trailing);
}

PressHighlight::PressHighlight(QWidget *content, std::function<void()> onTap, int radius, QMargins padding,
                               QWidget *parent)
    : Pressable(parent)
{
    setObjectName(QStringLiteral("PressHighlight"));
    setPressedShade(Theme::color(Theme::kPressShade));
    setRadius(radius);
    setOnTap(std::move(onTap));
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(padding);
    if (content)
        lay->addWidget(content);
}
