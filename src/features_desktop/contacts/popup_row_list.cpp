/*
 * Draws the building blocks of the list popups and manages the three pages of their body: spinner,
 * empty text and scrolled rows. PopupRowList starts on the spinner; setRows() builds a new content
 * widget around the given rows, swaps it into the scroll area and picks the page to show. The rows
 * belong to that content widget and are deleted along with it, so a pointer to a row is good only
 * until the next setRows(). RowText and RowOutlineButton paint themselves and know nothing of the
 * list.
 */
#include "features_desktop/contacts/popup_row_list.h"

#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "utils/shown_text.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

const QColor kDivider(0xEE, 0xEE, 0xEE);

QLabel *greyText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Keeps Qt from guessing the format and reading markup in the text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:13px;"));
    return label;
}

} // namespace

RowText::RowText(const QString &text, qreal pixelSize, QFont::Weight weight, QColor color, QWidget *parent)
    // Cut before anything measures it: a row asks for the width of what it shows.
    : QWidget(parent), m_text(showntext::bounded(text)), m_color(color)
{
    QFont f = font();
    f.setPixelSize(qRound(pixelSize)); // 14.5 px rounds to 15
    f.setWeight(weight);
    setFont(f);
    // Ignored lets the layout give the text whatever width is left, regardless of sizeHint(). The
    // height is fixed from the metrics, so the font must be set before.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(fontMetrics().height());
}

QSize RowText::sizeHint() const { return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()}; }

QSize RowText::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void RowText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    // Cut anew at each paint for the current width, so a wider row shows more of m_text, which
    // itself stays uncut here.
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, showntext::elided(fontMetrics(), m_text, Qt::ElideRight, width()));
}

RowOutlineButton::RowOutlineButton(const QString &label, QColor text, QColor border, QSize size, QWidget *parent)
    : QAbstractButton(parent), m_text(text), m_border(border)
{
    setText(label);
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    // A click does not take the keyboard focus away from where it is.
    setFocusPolicy(Qt::NoFocus);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
}

void RowOutlineButton::enterEvent(QEnterEvent *e)
{
    QAbstractButton::enterEvent(e);
    m_hover = true;
    update();
}

void RowOutlineButton::leaveEvent(QEvent *e)
{
    QAbstractButton::leaveEvent(e);
    m_hover = false;
    update();
}

void RowOutlineButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity applies to all that follows: fill, border and label fade together.
    if (!isEnabled())
        p.setOpacity(0.5);
    QPainterPath path;
    // A 1 px pen is centred on its path. Moved in by half a pixel, the border of a 64 px wide
    // button runs from 0.5 to 63.5 and its straight sides fill whole pixels inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    // A disabled button under the pointer stays white, although m_hover is still tracked.
    p.fillPath(path, m_hover && isEnabled() ? QColor(0xF7, 0xF7, 0xF7) : QColor(Qt::white));
    p.setPen(QPen(m_border, 1));
    p.drawPath(path);
    p.setPen(m_text);
    p.drawText(rect(), Qt::AlignCenter, text());
}

PopupRowList::PopupRowList(const QString &emptyText, int verticalPadding, int emptyTop, QWidget *parent)
    : QWidget(parent), m_emptyText(emptyText), m_padding(verticalPadding), m_emptyTop(emptyTop)
{
    m_stack = new QStackedLayout(this);
    m_spinnerPage = new QWidget(this);
    auto *spin = new QVBoxLayout(m_spinnerPage);
    spin->addWidget(new Spinner(28, Theme::color(Theme::kGreen), m_spinnerPage), 0, Qt::AlignCenter);
    m_emptyPage = new QWidget(this);
    auto *emptyLay = new QVBoxLayout(m_emptyPage);
    m_pageEmptyLabel = greyText(emptyText, m_emptyPage);
    emptyLay->addWidget(m_pageEmptyLabel, 0, Qt::AlignCenter);
    // There are two possible empty labels, this one on its own page and one that setRows() may
    // create inside the list; m_emptyLabel points at the one in use.
    m_emptyLabel = m_pageEmptyLabel;
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, which is what makes the rows cut their texts
    // instead of scrolling sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleThinScrollBar(m_scroll);
    m_stack->addWidget(m_spinnerPage);
    m_stack->addWidget(m_emptyPage);
    m_stack->addWidget(m_scroll);
    // Comes last, since a page can be made current only after it was added to the stack.
    showLoading();
}

// Only switches the page: the rows of the last setRows() stay alive behind it.
void PopupRowList::showLoading()
{
    m_loading = true;
    m_stack->setCurrentWidget(m_spinnerPage);
}

void PopupRowList::setRows(const QList<QWidget *> &rows)
{
    m_loading = false;
    m_rows = rows;
    // The label in use may lie in the old content, which is discarded below, so the pointer first
    // goes back to the lasting one.
    m_emptyLabel = m_pageEmptyLabel;
    auto *content = new QWidget();
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, Qt::white);
    content->setPalette(pal);
    auto *lay = new QVBoxLayout(content);
    lay->setContentsMargins(0, m_padding, 0, m_padding);
    lay->setSpacing(0);
    for (int i = 0; i < rows.size(); ++i) {
        // A divider goes before each row but the first: three rows have two.
        if (i > 0) {
            auto *divider = new QWidget(content);
            divider->setFixedHeight(1);
            divider->setAutoFillBackground(true);
            QPalette dp = divider->palette();
            dp.setColor(QPalette::Window, kDivider);
            divider->setPalette(dp);
            auto *holder = new QHBoxLayout();
            // The indent sits in a layout of its own, so the rows themselves keep the full width.
            holder->setContentsMargins(16, 0, 16, 0);
            holder->addWidget(divider);
            lay->addLayout(holder);
        }
        rows[i]->setParent(content);
        lay->addWidget(rows[i]);
    }
    // The distance adds to the padding: with a padding of 8 and m_emptyTop 100 the text starts 108
    // px down.
    if (rows.isEmpty() && m_emptyTop >= 0) {
        lay->addSpacing(m_emptyTop);
        m_emptyLabel = greyText(m_emptyText, content);
        lay->addWidget(m_emptyLabel, 0, Qt::AlignHCenter);
    }
    // Takes up the spare height, so a few rows stay together at the top.
    lay->addStretch(1);
    // Not deleted at once: a click on one of the old rows may still be on the stack.
    if (QWidget *old = m_scroll->takeWidget()) {
        // takeWidget() gives up ownership, so the old content, and the old rows with it, must be
        // deleted here.
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(content);
    // A negative m_emptyTop selects the separate page with the centred text; an empty list with a
    // distance set uses the scroll page.
    if (rows.isEmpty() && m_emptyTop < 0) {
        m_emptyLabel = m_pageEmptyLabel;
        m_stack->setCurrentWidget(m_emptyPage);
    } else {
        m_stack->setCurrentWidget(m_scroll);
    }
    // Sent after the page has been switched, and for an empty list too.
    emit rowsChanged();
}
