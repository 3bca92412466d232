#include "widgets/mobile_text_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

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
    m_icon->setPixmap(icon);
    row->addWidget(m_icon);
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

void MobileTextField::setText(const QString &text) { m_edit->setText(text); }

void MobileTextField::setIcon(const QPixmap &icon) { m_icon->setPixmap(icon); }

void MobileTextField::setHint(const QString &hint) { m_edit->setPlaceholderText(hint); }

QString MobileTextField::hint() const { return m_edit->placeholderText(); }

QString MobileTextField::filtered(const QString &text, const QRegularExpression &allowedChar, int maxLength)
{
    QString out;
    for (const QChar c : text) {
        if (maxLength >= 0 && out.size() >= maxLength)
            break;
        if (allowedChar.match(QString(c)).hasMatch())
            out.append(c);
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
    if (kept == now)
        return;
    // The cursor keeps its place among the characters that stay.
    const int cursor = int(filtered(now.left(m_edit->cursorPosition()), m_allowed, m_maxLength).size());
    m_edit->setText(kept);
    m_edit->setCursorPosition(qMin(cursor, int(kept.size())));
}

void MobileTextField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_style.radius, m_style.radius);
    p.fillPath(path, m_style.fill);
}
