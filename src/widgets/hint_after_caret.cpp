#include "widgets/hint_after_caret.h"
#include "utils/shown_text.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>

namespace {

constexpr int kGap = 4; // between the caret and the hint

class HintAfterCaret : public QWidget
{
public:
    HintAfterCaret(QLineEdit *edit, const QColor &colour) : QWidget(edit), m_edit(edit), m_colour(colour)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        edit->installEventFilter(this);
        QObject::connect(edit, &QLineEdit::textChanged, this, [this] { update(); });
        resize(edit->size());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_edit && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
            resize(m_edit->size());
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        if (!m_edit->text().isEmpty() || m_edit->placeholderText().isEmpty())
            return;
        // Where the caret of the empty field stands (what an input method is told).
        const QRect caret = m_edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QRect line(caret.center().x() + kGap, caret.top(), width() - caret.center().x() - kGap - 4, caret.height());
        QPainter p(this);
        p.setFont(m_edit->font());
        p.setPen(m_colour);
        const QString text = showntext::elided(p.fontMetrics(), m_edit->placeholderText(), Qt::ElideRight, line.width());
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, text);
    }

private:
    QLineEdit *m_edit;
    QColor m_colour;
};

} // namespace

void placeHintAfterCaret(QLineEdit *edit)
{
    if (!edit)
        return;
    // Not findChild: without a meta-object of its own the overlay would match any child
    // widget (a clear button, an action's icon), and the hint would never be placed.
    for (QObject *child : edit->children())
        if (dynamic_cast<HintAfterCaret *>(child))
            return;
    QPalette palette = edit->palette();
    const QColor colour = palette.color(QPalette::PlaceholderText);
    // Qt's own drawing of the hint goes invisible; the overlay draws it.
    palette.setColor(QPalette::PlaceholderText, Qt::transparent);
    edit->setPalette(palette);
    auto *overlay = new HintAfterCaret(edit, colour);
    overlay->show();
}
