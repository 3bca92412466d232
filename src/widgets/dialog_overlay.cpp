/*
 * Shows a card centred on a dimmed overlay, animates its entry and routes focus, clicks and keys.
 * Showing, resizing and each animation step end in layoutCard(), which multiplies the wanted size
 * by the shared m_scale. Keys that reach the overlay try handleKey(), then forwardTyping(), then
 * the base class. A press outside the card goes to dismissByBarrier(), and so does the back unless
 * a subclass overrides onEscape(). The entry and the initial focus run for the first show alone.
 */
#include "widgets/dialog_overlay.h"

#include "widgets/server_save.h"

#include <QChildEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include <QtMath>
#include <cmath>

namespace {
bool g_animations = true;

// The pixels of a rounded rectangle of `size` that its shape covers whole. Along the curve
// only the card itself paints, antialiased; a mask through the middle of those pixels
// would cut the content there in steps.
QRegion wholePixelsInside(QSize size, int radius)
{
    // At most half the shorter side, so the middle band's height cannot go negative: 40 x 16 with
    // radius 12 gives r = 8 and an empty band.
    const int r = qMin(radius, qMin(size.width(), size.height()) / 2);
    QRegion inside(QRect(0, r, size.width(), size.height() - 2 * r));
    for (int y = 0; y < r; ++y) {
        // The row's pixels whose corner nearest the card's corner lies on or in the arc.
        const qreal dy = r - y;
        // With r = 12, row 0 starts at x = 12 and row 6 at ceil(12 - 10.39) = 2; rounding up drops
        // the pixels the arc crosses.
        const int x = qCeil(r - std::sqrt(qreal(r) * r - dy * dy));
        const QRect row(x, y, size.width() - 2 * x, 1);
        inside += row;
        // Mirrors row y to the bottom: y + (height - 1 - 2y) = height - 1 - y.
        inside += row.translated(0, size.height() - 1 - 2 * y);
    }
    return inside;
}

// Cuts each child of a card that reaches into a corner to the card's rounded shape: a mask,
// which also holds for what a child repaints or scrolls on its own later (a list that loads),
// where a graphics effect on an ancestor does not.
class CornerClip : public QObject
{
public:
    CornerClip(QWidget *card, int radius) : QObject(card), m_card(card), m_radius(radius)
    {
        card->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == m_card) {
            if (e->type() == QEvent::ChildAdded) {
                // The child may still be under construction here, so it is only watched; its first
                // Resize or Move clips it.
                if (QObject *child = static_cast<QChildEvent *>(e)->child(); child->isWidgetType())
                    child->installEventFilter(this);
            } else if (e->type() == QEvent::Resize) {
                // A new card size moves the corners, so children whose own geometry stays the same
                // need new masks too.
                for (QObject *o : m_card->children())
                    if (o->isWidgetType())
                        clip(static_cast<QWidget *>(o));
            }
        } else if ((e->type() == QEvent::Resize || e->type() == QEvent::Move) && watched->parent() == m_card) {
            clip(static_cast<QWidget *>(watched));
        }
        return QObject::eventFilter(watched, e);
    }

private:
    void clip(QWidget *child) const
    {
        const QRegion shape = wholePixelsInside(m_card->size(), m_radius);
        // A child clear of the corners carries no mask; clearing drops one left from an earlier
        // geometry. Otherwise the shape is shifted from card to child coordinates.
        if ((QRegion(child->geometry()) - shape).isEmpty())
            child->clearMask();
        else
            child->setMask(shape.translated(-child->pos()) & QRegion(child->rect()));
    }

    QWidget *m_card;
    int m_radius;
};
} // namespace

DialogCard::DialogCard(QWidget *parent, int radius) : QWidget(parent), m_radius(radius)
{
    setObjectName(QStringLiteral("DialogCard"));
    setAttribute(Qt::WA_TranslucentBackground);
    new CornerClip(this, radius);
}

void DialogCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(path, Qt::white);
}

DialogOverlay::DialogOverlay(QColor barrier, QWidget *parent)
    : ModalOverlay(parent), m_barrier(barrier), m_card(new DialogCard(this))
{
    setObjectName(QStringLiteral("DialogOverlay"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

void DialogOverlay::setAnimationsEnabled(bool on) { g_animations = on; }

bool DialogOverlay::animationsEnabled() { return g_animations; }

int DialogOverlay::clampWidth(int requested, int lower, qreal upperShare, int windowWidth)
{
    // The lower bound wins when the window is too narrow for it.
    const int upper = int(windowWidth * upperShare);
    // With lower 300 and share 0.5, a request of 420 stays 420 in a 1000 px window (upper 500) but
    // becomes 300 in a 400 px one (upper 200).
    return qMax(lower, qMin(requested, upper));
}

int DialogOverlay::heightFor(const QWidget *card, int w, int cap)
{
    int h = card->sizeHint().height();
    // Wrapped content grows taller as it narrows, so the plain size hint would not fit width `w`.
    if (QLayout *l = card->layout(); l && l->hasHeightForWidth())
        h = l->totalHeightForWidth(w);
    return qMin(h, cap);
}

QRect DialogOverlay::cardGeometry() const { return m_card->geometry(); }

void DialogOverlay::layoutCard()
{
    const QSize full = m_sizer ? m_sizer(size()) : m_card->sizeHint();
    // The real geometry is scaled, not just the picture: a 300 x 300 card at 0.98 is 294 x 294,
    // placed at (253, 153) in an 800 x 600 overlay.
    const QSize s(qRound(full.width() * m_scale), qRound(full.height() * m_scale));
    m_card->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
}

void DialogOverlay::applyProgress(qreal t)
{
    const qreal o = m_enter.opacityCurve.valueForProgress(t);
    m_scale = m_enter.fromScale + (1.0 - m_enter.fromScale) * m_enter.scaleCurve.valueForProgress(t);
    // The effect exists only during the entry. Opacity is bounded because an easing curve may
    // overshoot 0 to 1; the scale may follow such a curve.
    if (auto *e = qobject_cast<QGraphicsOpacityEffect *>(m_card->graphicsEffect()))
        e->setOpacity(qBound(0.0, o, 1.0));
    layoutCard();
}

void DialogOverlay::showEvent(QShowEvent *e)
{
    ModalOverlay::showEvent(e);
    layoutCard();
    // A later show only lays the card out again.
    if (m_started)
        return;
    m_started = true;
    if (g_animations && m_enter.durationMs > 0) {
        m_card->setGraphicsEffect(new QGraphicsOpacityEffect(m_card));
        m_anim = new QVariantAnimation(this);
        m_anim->setStartValue(0.0);
        m_anim->setEndValue(1.0);
        m_anim->setDuration(m_enter.durationMs);
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { applyProgress(v.toReal()); });
        connect(m_anim, &QVariantAnimation::finished, this, [this] {
            m_scale = 1.0;
            m_card->setGraphicsEffect(nullptr); // plain painting once it stands
            layoutCard();
        });
        // Sets the starting scale and opacity before the first paint, as layoutCard() above placed
        // the card at full size.
        applyProgress(0.0);
        m_anim->start();
    }
    // After the first frame the key handler takes the focus, so Enter acts at once.
    QTimer::singleShot(0, this, &DialogOverlay::takeInitialFocus);
}

namespace {

bool isTypingField(const QWidget *w)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(w))
        return !line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(w))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        return !plain->isReadOnly();
    return false;
}

} // namespace

QWidget *DialogOverlay::typingField() const
{
    QWidget *found = nullptr;
    // Visibility is judged relative to the overlay, so a field inside a hidden container does not
    // count.
    for (QWidget *w : m_card->findChildren<QWidget *>()) {
        if (!isTypingField(w) || !w->isEnabled() || !w->isVisibleTo(this))
            continue;
        if (found)
            return nullptr; // several: the user picks one
        found = w;
    }
    return found;
}

void DialogOverlay::takeInitialFocus()
{
    // Beneath a page that covers dialogs (a call) the keys wait for that page to leave.
    if (auto *nav = qobject_cast<AppNavigator *>(parentWidget()); nav && nav->topModal() != this)
        return;
    QWidget *w = m_initialFocus ? m_initialFocus.data() : this;
    // A container that has a focus proxy counts as taking keys; one with neither proxy nor policy
    // gives way to the single typing field.
    const bool takesKeys = w != this && (w->focusProxy() || w->focusPolicy() != Qt::NoFocus);
    if (QWidget *field = takesKeys ? nullptr : typingField())
        w = field;
    w->setFocus(Qt::OtherFocusReason);
}

bool DialogOverlay::forwardTyping(QKeyEvent *e)
{
    // Shift is left out of the test so that capitals pass; the isPrint() check below stops
    // Backspace, Tab and Enter, whose text is a control character.
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (e->type() != QEvent::KeyPress || !plain || e->text().isEmpty() || !e->text().at(0).isPrint() || isFinished())
        return false;
    QWidget *field = typingField();
    // A focused field has already had this key; sending it again could loop, since an ignored key
    // travels back up to the overlay.
    if (!field || field->hasFocus())
        return false;
    // This focus reason does not make a line edit select its text, as Tab would, so the key adds
    // to what is there.
    field->setFocus(Qt::OtherFocusReason);
    QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text(), e->isAutoRepeat(), e->count());
    QCoreApplication::sendEvent(field, &copy);
    return true;
}

void DialogOverlay::resizeEvent(QResizeEvent *e)
{
    ModalOverlay::resizeEvent(e);
    layoutCard();
}

void DialogOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_barrier);
    // A soft shadow under the card.
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF c = m_card->geometry();
    // Eight faint layers overlap near the card and thin out outwards; the 2 px shift makes the
    // widest reach 6 px above the card and 10 px below.
    for (int i = 1; i <= 8; ++i) {
        QPainterPath path;
        path.addRoundedRect(c.adjusted(-i, -i + 2, i, i + 2), m_card->radius() + i, m_card->radius() + i);
        p.fillPath(path, QColor(0, 0, 0, 5));
    }
}

void DialogOverlay::mousePressEvent(QMouseEvent *e)
{
    // Accepted even on the card, so that no press passes through to the parent.
    e->accept();
    if (!m_card->geometry().contains(e->position().toPoint()))
        dismissByBarrier();
}

bool DialogOverlay::dismissByBarrier()
{
    if (!m_barrierDismissible || isFinished() || serversave::holdsBack(this))
        return false;
    // Listeners hear of the dismissal before finish() delivers the invalid result.
    emit dismissed();
    finish(QVariant());
    return true;
}

bool DialogOverlay::dismissByBack()
{
    // Checked here so that an onEscape() override is not asked again once the dialog has finished.
    if (isFinished())
        return false;
    return onEscape();
}

bool DialogOverlay::handleKey(QKeyEvent *e)
{
    // Ignoring repeats keeps an Enter still held from opening the dialog from answering it.
    if (e->type() != QEvent::KeyPress || e->isAutoRepeat() || isFinished())
        return false;
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && onEnter();
}

void DialogOverlay::keyPressEvent(QKeyEvent *e)
{
    if (handleKey(e) || forwardTyping(e))
        e->accept();
    else
        ModalOverlay::keyPressEvent(e);
}
