#include "widgets/app_navigator.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QStackedLayout>

namespace {
AppNavigator *g_root = nullptr;

QList<AppNavigator *> &navigators()
{
    static QList<AppNavigator *> all;
    return all;
}
} // namespace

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
    setFocusPolicy(Qt::ClickFocus);
    if (!g_root)
        g_root = this;
    navigators().append(this);
}

AppNavigator::~AppNavigator()
{
    navigators().removeAll(this);
    if (g_root == this)
        g_root = nullptr;
    // Awaiters still waiting hear "no result" once this is gone; their pages are gone too.
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it)
        if (ModalRelay *relay = it.value())
            QMetaObject::invokeMethod(relay, [relay] { emit relay->done(QVariant()); }, Qt::QueuedConnection);
    m_waiting.clear();
    for (QWidget *page : std::as_const(m_pages))
        disconnect(page, &QObject::destroyed, this, nullptr);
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
    connect(page, &QObject::destroyed, this, &AppNavigator::onPageDestroyed);
    setTop();
}

QCoro::Task<QVariant> AppNavigator::pushForResult(QWidget *page)
{
    // The relay has no parent: it outlives this navigator, whose destructor still ends the wait.
    auto *relay = new ModalRelay();
    m_waiting.insert(page, relay);
    push(page);
    const QVariant result = co_await qCoro(relay, &ModalRelay::done);
    relay->deleteLater();
    co_return result;
}

void AppNavigator::settle(QWidget *page, const QVariant &result)
{
    const QPointer<ModalRelay> relay = m_waiting.take(page);
    if (!relay)
        return;
    // Delivered on a later turn: the awaiter never runs inside the removal that ended it.
    ModalRelay *r = relay.data();
    QMetaObject::invokeMethod(r, [r, result] { emit r->done(result); }, Qt::QueuedConnection);
}

void AppNavigator::removeAt(int index, const QVariant &result)
{
    QWidget *old = m_pages.takeAt(index);
    disconnect(old, &QObject::destroyed, this, &AppNavigator::onPageDestroyed);
    m_stack->removeWidget(old);
    old->hide();
    settle(old, result);
    old->deleteLater();
}

void AppNavigator::onPageDestroyed(QObject *page)
{
    // A page deleted while on the stack (by itself or its owner) simply leaves it.
    const int i = int(m_pages.indexOf(static_cast<QWidget *>(page)));
    if (i < 0)
        return;
    m_pages.removeAt(i);
    settle(static_cast<QWidget *>(page), QVariant());
    setTop();
}

void AppNavigator::replace(QWidget *page)
{
    if (!m_pages.isEmpty())
        removeAt(int(m_pages.size()) - 1, QVariant());
    push(page);
}

void AppNavigator::replaceAll(QWidget *page)
{
    while (!m_pages.isEmpty())
        removeAt(int(m_pages.size()) - 1, QVariant());
    push(page);
}

void AppNavigator::popToFirst()
{
    while (m_pages.size() > 1)
        removeAt(int(m_pages.size()) - 1, QVariant());
    setTop();
}

bool AppNavigator::pop(const QVariant &result)
{
    if (m_pages.size() <= 1)
        return false;
    removeAt(int(m_pages.size()) - 1, result);
    setTop();
    return true;
}

bool AppNavigator::popPage(QWidget *page, const QVariant &result)
{
    const int i = int(m_pages.indexOf(page));
    if (i < 0 || m_pages.size() <= 1)
        return false;
    removeAt(i, result);
    setTop();
    return true;
}

bool AppNavigator::mayUserLeave(QWidget *page)
{
    auto *guard = dynamic_cast<BackGuard *>(page);
    if (!guard || guard->allowUserBack())
        return true;
    guard->userBackRefused();
    return false;
}

bool AppNavigator::userBack()
{
    if (m_pages.size() <= 1 || topModal())
        return false;
    QWidget *top = m_pages.last();
    if (!mayUserLeave(top))
        return false;
    // The guard may have changed the stack itself.
    if (m_pages.isEmpty() || m_pages.last() != top)
        return false;
    return pop();
}

void AppNavigator::keyPressEvent(QKeyEvent *e)
{
    const bool esc = e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier;
    const bool altLeft = e->key() == Qt::Key_Left && e->modifiers() == Qt::AltModifier;
    if (m_backKeys && (esc || altLeft) && !topModal()) {
        e->accept();
        if (!e->isAutoRepeat())
            userBack();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool AppNavigator::isOpen(const QWidget *w)
{
    for (const QObject *o = w; o; o = o->parent()) {
        if (auto *m = qobject_cast<const ModalOverlay *>(o))
            return !m->isFinished();
        if (qobject_cast<const AppNavigator *>(o))
            return false;
        for (const AppNavigator *n : std::as_const(navigators()))
            if (n->m_pages.contains(static_cast<QWidget *>(const_cast<QObject *>(o))))
                return true;
    }
    return false;
}

QWidget *AppNavigator::currentPage() const { return m_pages.isEmpty() ? nullptr : m_pages.last(); }

int AppNavigator::depth() const { return int(m_pages.size()); }

void AppNavigator::setTop()
{
    if (!m_pages.isEmpty()) {
        QWidget *top = m_pages.last();
        m_stack->setCurrentWidget(top);
        // The keys of the back gesture need a focus inside this navigator.
        if (m_backKeys) {
            QWidget *f = QApplication::focusWidget();
            if (!f || !top->isAncestorOf(f))
                setFocus(Qt::OtherFocusReason);
        }
    }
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

ModalOverlay *AppNavigator::topModal() const
{
    for (auto it = m_overlays.crbegin(); it != m_overlays.crend(); ++it)
        if (auto *m = qobject_cast<ModalOverlay *>(it->data()); m && !m->isFinished() && !m->isHidden())
            return m;
    return nullptr;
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
