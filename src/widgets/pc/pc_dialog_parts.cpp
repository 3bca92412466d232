/*
 * Builds the common pieces of a desktop dialog so that the cards look alike. A dialog calls
 * cardLayout first, then adds the title, its paragraphs and finally the button row to that layout.
 */
#include "widgets/pc/pc_dialog_parts.h"

#include "widgets/hover_button.h"
#include "widgets/placed_label.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pcdialog {

QVBoxLayout *cardLayout(QWidget *card)
{
    auto *lay = new QVBoxLayout(card);
    lay->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding - 2);
    lay->setSpacing(12);
    return lay;
}

QLabel *title(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(parent);
    // The format is set before the text, so a title containing "<b>" is shown as typed and not
    // read as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPixelSize(Theme::kFontTitle);
    f.setBold(true);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Theme::color(Theme::kTextPrimary));
    l->setPalette(pal);
    return l;
}

QLabel *paragraph(const QString &text, QWidget *parent)
{
    auto *l = new PlacedLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(Theme::kFontBody);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Theme::color(Theme::kTextSecondary));
    l->setPalette(pal);
    return l;
}

QHBoxLayout *buttonRow(HoverButton *cancel, HoverButton *confirm)
{
    auto *row = new QHBoxLayout;
    // The 6 px on top add to the card layout's spacing of 12, leaving 18 px above the buttons.
    row->setContentsMargins(0, 6, 0, 0);
    row->setSpacing(10);
    // The stretch takes the spare width and pushes both buttons to the right.
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(confirm);
    return row;
}

} // namespace pcdialog
