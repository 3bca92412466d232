/*
 * Lays out, animates and paints a sheet that fills its parent and carries the content in a panel
 * at the bottom. m_progress is the shared state: the opening animation raises it from 0 to 1,
 * layoutPanel() turns it into the panel's place and paintEvent() into the barrier's strength.
 * Barrier presses and the back both end in finish() with an invalid QVariant, which show() hands
 * to its awaiting caller.
 */
#include "widgets/bottom_sheet.h"

#include "widgets/dialog_overlay.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

namespace {
constexpr int kEnterMs = 250;
}

BottomSheet::BottomSheet(QWidget *content, Options options, QWidget *parent)
    : ModalOverlay(parent), m_content(content), m_options(std::move(options))
{
    setObjectName(QStringLiteral("BottomSheet"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // The sheet owns the content from here on, and the content appears together with it.
    m_content->setParent(this);
}

int BottomSheet::panelHeight() const
{
    if (m_options.heightFactor)
        return qBound(0, qRound(height() * *m_options.heightFactor), height());
    const int wanted = qMax(m_content->minimumHeight(), DialogOverlay::heightFor(m_content, width(), height()));
    // The window's height has the last word, even over the content's own minimum height.
    return qMin(wanted, height());
}

void BottomSheet::layoutPanel()
{
    const int h = panelHeight();
    // The panel keeps its full height and slides: 300 high in a window of 800, at progress 0.5 its
    // top is at 650. The content is therefore not laid out anew for each animation step.
    const int top = height() - qRound(h * m_progress);
    m_panel = QRect(0, top, width(), h);
    m_content->setGeometry(m_panel);
    update();
}

void BottomSheet::showEvent(QShowEvent *e)
{
    ModalOverlay::showEvent(e);
    // A sheet hidden and shown again neither rises a second time nor moves the focus.
    if (m_started)
        return;
    m_started = true;
    if (DialogOverlay::animationsEnabled()) {
        m_progress = 0.0;
        m_anim = new QVariantAnimation(this);
        m_anim->setStartValue(0.0);
        m_anim->setEndValue(1.0);
        m_anim->setDuration(kEnterMs);
        m_anim->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_progress = v.toReal();
            layoutPanel();
        });
        m_anim->start();
    }
    // Places the panel at once: below the window when animated, else fully risen, as m_progress
    // starts at 1.
    layoutPanel();
    // The first focusable child of the content takes the keys, else the sheet itself.
    QTimer::singleShot(0, this, [this] {
        QWidget *target = this;
        // Children that take focus by click alone are passed over, and so are hidden ones.
        for (QWidget *w : m_content->findChildren<QWidget *>())
            if (m_options.focusContent && w->focusPolicy() & Qt::TabFocus && w->isVisibleTo(this)) {
                target = w;
                break;
            }
        target->setFocus(Qt::OtherFocusReason);
    });
}

void BottomSheet::resizeEvent(QResizeEvent *e)
{
    ModalOverlay::resizeEvent(e);
    layoutPanel();
}

void BottomSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor barrier = m_options.barrier;
    barrier.setAlphaF(barrier.alphaF() * m_progress);
    p.fillRect(rect(), barrier);
    p.setRenderHint(QPainter::Antialiasing);
    // Rounded top corners, square bottom ones (the bottom edge is the window's).
    const int r = m_options.radius;
    QPainterPath path;
    // The box reaches one radius below the panel, so the clip cuts its lower corners off: with
    // radius 12 a panel 300 high gets a box of 312.
    path.addRoundedRect(QRectF(m_panel.adjusted(0, 0, 0, r)), r, r);
    p.setClipRect(m_panel);
    p.fillPath(path, m_options.background);
}

void BottomSheet::mousePressEvent(QMouseEvent *e)
{
    e->accept();
    if (!m_panel.contains(e->position().toPoint()) && m_options.dismissible)
        finish(QVariant());
}

bool BottomSheet::dismissByBack()
{
    if (!m_options.dismissible || isFinished())
        return false;
    finish(QVariant());
    return true;
}

QCoro::Task<QVariant> BottomSheet::show(QWidget *context, QWidget *content, Options options)
{
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav) {
        // Nobody else would take the content over, so it is deleted here; the caller sees the same
        // invalid result as after a dismissal.
        delete content;
        co_return QVariant();
    }
    co_return co_await nav->showModal(new BottomSheet(content, std::move(options)));
}
