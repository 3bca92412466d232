/*
 * Builds a page from an app bar and one centred note that takes up the height left below the bar.
 */
#include "widgets/placeholder_page.h"

#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(const QString &title, bool withBack, const QString &note, QWidget *parent)
    : QWidget(parent)
{
    MobileAppBar::Style style;
    style.leading = withBack ? MobileAppBar::Leading::Back : MobileAppBar::Leading::None;
    m_bar = new MobileAppBar(title, style);
    QVBoxLayout *col = mobilepage::column(this, Theme::color(Theme::kPageBackground), m_bar);
    // An empty note, which is the default argument, gives the stock text.
    auto *text = new QLabel(note.isEmpty() ? QStringLiteral("即将推出") : note, this);
    text->setObjectName(QStringLiteral("placeholderNote"));
    // Markup characters in a note are shown as typed.
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:14px;"));
    col->addWidget(text, 1);
}
