#include "widgets/mobile_text_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

namespace {
constexpr int kIconBox = 48;
}

MobileTextField::MobileTextField(const QPixmap &icon, const QString &hint, const Style &style, QWidget *parent)
    : QWidget(parent), m_style(style)
{
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 12, 0);
    row->setSpacing(0);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(kIconBox, kHeight);
    m_icon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_icon);
    setIcon(icon);
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(hint);
    QFont f = m_edit->font();
    f.setPixelSize(14);
    m_edit->setFont(f);
    // U+2022 for obscured text; the box paints the fill.
    m_edit->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;padding:%1px 0;"
                                         "color:rgba(0,0,0,222);lineedit-password-character:8226;}")
                              .arg(style.verticalPadding));
    if (style.obscured)
        m_edit->setEchoMode(QLineEdit::Password);
    setFocusProxy(m_edit);
    row->addWidget(m_edit, 1);
}

QString MobileTextField::text() const { return m_edit->text(); }

void MobileTextField::setText(const QString &text)
{
    m_accepted.clear(); // the program's text is cut to the limit, never refused
    m_edit->setText(text);
}

void MobileTextField::setIcon(const QPixmap &icon)
{
    // Without an icon the text starts 14 px in.
    m_icon->setPixmap(icon);
    m_icon->setVisible(!icon.isNull());
    layout()->setContentsMargins(icon.isNull() ? 14 : 0, 0, 12, 0);
}

void MobileTextField::setHint(const QString &hint) { m_edit->setPlaceholderText(hint); }

QString MobileTextField::hint() const { return m_edit->placeholderText(); }

QString MobileTextField::filtered(const QString &text, const QRegularExpression &allowedChar, int maxLength)
{
    // By user-perceived characters: an emoji or a letter with its accents counts once and
    // is kept or dropped whole.
    QString out;
    int kept = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (maxLength >= 0 && kept >= maxLength)
            break;
        const QString unit = text.mid(start, end - start);
        start = end;
        bool allowed = true;
        for (const char32_t c : unit.toUcs4())
            allowed = allowed && allowedChar.match(QString::fromUcs4(&c, 1)).hasMatch();
        if (allowed) {
            out.append(unit);
            ++kept;
        }
    }
    return out;
}

void MobileTextField::setCharacterFilter(const QRegularExpression &allowedChar, int maxLength)
{
    m_allowed = allowedChar;
    m_maxLength = maxLength;
    connect(m_edit, &QLineEdit::textChanged, this, &MobileTextField::applyFilter, Qt::UniqueConnection);
    applyFilter();
}

void MobileTextField::applyFilter()
{
    const QString now = m_edit->text();
    const QString kept = filtered(now, m_allowed, m_maxLength);
    if (kept == now) {
        m_accepted = now;
        return;
    }
    // A field already full refuses more, wherever the cursor stands (the text before the
    // edit comes back); otherwise what is over the limit is cut off.
    if (m_maxLength >= 0 && characterCount(m_accepted) >= m_maxLength
        && characterCount(filtered(now, m_allowed, -1)) > m_maxLength) {
        const int cursor = qMax(0, m_edit->cursorPosition() - int(now.size() - m_accepted.size()));
        m_edit->setText(m_accepted);
        m_edit->setCursorPosition(qMin(cursor, int(m_accepted.size())));
        return;
    }
    // The cursor keeps its place among the characters that stay.
    const int cursor = int(filtered(now.left(m_edit->cursorPosition()), m_allowed, m_maxLength).size());
    m_accepted = kept;
    m_edit->setText(kept);
    m_edit->setCursorPosition(qMin(cursor, int(kept.size())));
}

int MobileTextField::characterCount(const QString &text)
{
    int n = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

void MobileTextField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_style.radius, m_style.radius);
    p.fillPath(path, m_style.fill);
}
