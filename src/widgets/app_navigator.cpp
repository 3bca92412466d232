#include "widgets/app_navigator.h"

#include <QCoro/QCoroSignal>
#include <QResizeEvent>
#include <QStackedLayout>

namespace {
AppNavigator *g_root = nullptr;
}

ModalOverlay::ModalOverlay(QWidget *parent) : QWidget(parent) {}

void ModalOverlay::finish(const QVariant &result)
{
    if (m_finished)
        return;
    m_finished = true;
    hide();
    emit finished(result);
    deleteLater();
}

ModalOverlay *ModalOverlay::of(const QWidget *w)
{
    for (QObject *o = const_cast<QWidget *>(w); o; o = o->parent())
        if (auto *m = qobject_cast<ModalOverlay *>(o))
            return m;
    return nullptr;
}

bool ModalOverlay::closeWith(const QWidget *w, const QVariant &result)
{
    ModalOverlay *m = of(w);
    if (!m)
        return false;
    m->finish(result);
    return true;
}

AppNavigator::AppNavigator(QWidget *parent) : QWidget(parent)
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    if (!g_root)
        g_root = this;
}

AppNavigator::~AppNavigator()
{
    if (g_root == this)
        g_root = nullptr;
}

AppNavigator *AppNavigator::root() { return g_root; }

AppNavigator *AppNavigator::of(const QWidget *context)
{
    for (QObject *o = const_cast<QWidget *>(context); o; o = o->parent())
        if (auto *n = qobject_cast<AppNavigator *>(o))
            return n;
    return g_root;
}

void AppNavigator::push(QWidget *page)
{
    m_pages.append(page);
    m_stack->addWidget(page);
    setTop();
}

void AppNavigator::replace(QWidget *page)
{
    if (!m_pages.isEmpty()) {
        QWidget *old = m_pages.takeLast();
        m_stack->removeWidget(old);
        old->deleteLater();
    }
    push(page);
}

void AppNavigator::replaceAll(QWidget *page)
{
    while (!m_pages.isEmpty()) {
        QWidget *old = m_pages.takeLast();
        m_stack->removeWidget(old);
        old->deleteLater();
    }
    push(page);
}

void AppNavigator::popToFirst()
{
    while (m_pages.size() > 1) {
        QWidget *old = m_pages.takeLast();
        m_stack->removeWidget(old);
        old->deleteLater();
    }
    setTop();
}

bool AppNavigator::pop()
{
    if (m_pages.size() <= 1)
        return false;
    QWidget *old = m_pages.takeLast();
    m_stack->removeWidget(old);
    old->deleteLater();
    setTop();
    return true;
}

QWidget *AppNavigator::currentPage() const { return m_pages.isEmpty() ? nullptr : m_pages.last(); }

int AppNavigator::depth() const { return int(m_pages.size()); }

void AppNavigator::setTop()
{
    if (!m_pages.isEmpty())
        m_stack->setCurrentWidget(m_pages.last());
    for (const auto &o : m_overlays)
        if (o)
            o->raise();
    emit pagesChanged();
}

void AppNavigator::addOverlay(QWidget *overlay)
{
    m_overlays.removeAll(nullptr);
    overlay->setParent(this);
    m_overlays.append(overlay);
    if (auto *m = qobject_cast<ModalOverlay *>(overlay); m && m->fillsNavigator())
        overlay->setGeometry(rect());
    overlay->show();
    overlay->raise();
}

QList<QWidget *> AppNavigator::overlays() const
{
    QList<QWidget *> out;
    for (const auto &o : m_overlays)
        if (o && !o->isHidden())
            out.append(o);
    return out;
}

QCoro::Task<QVariant> AppNavigator::showModal(ModalOverlay *overlay)
{
    QPointer<ModalOverlay> guard(overlay);
    addOverlay(overlay);
    overlay->setFocus();
    // The awaiter waits on a small relay, not on the overlay: an overlay deleted without
    // finish() (window closing, sign-out) still ends the wait, one event-loop turn later
    // instead of from inside its destructor.
    auto *relay = new ModalRelay(this);
    connect(overlay, &ModalOverlay::finished, relay, &ModalRelay::done);
    connect(overlay, &QObject::destroyed, relay, [relay] { emit relay->done(QVariant()); }, Qt::QueuedConnection);
    const QVariant result = co_await qCoro(relay, &ModalRelay::done);
    relay->deleteLater();
    co_return result;
}

void AppNavigator::layoutOverlays()
{
    m_overlays.removeAll(nullptr);
    for (const auto &o : m_overlays) {
        if (auto *m = qobject_cast<ModalOverlay *>(o.data()); m && m->fillsNavigator())
            m->setGeometry(rect());
    }
}

void AppNavigator::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    layoutOverlays();
    emit resized(e->size());
}
