#include "widgets/app_navigator.h"

#include "widgets/long_text_edit.h"
#include "widgets/server_save.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QStackedLayout>
#include <algorithm>

namespace {
AppNavigator *g_root = nullptr;

QList<AppNavigator *> &navigators()
{
    static QList<AppNavigator *> all;
    return all;
}

// Where the keys of `page` go when they come back to it with no widget waiting for them.
QWidget *homeOf(const QWidget *page)
{
    const auto *home = dynamic_cast<const KeysHome *>(page);
    QWidget *w = home ? home->keysHome() : nullptr;
    return w && w->isEnabled() && w->isVisibleTo(page) ? w : nullptr;
}

// The home of a page whose keys go home before anywhere else, when it has one now.
QWidget *firstHomeOf(const QWidget *page)
{
    const auto *home = dynamic_cast<const KeysHome *>(page);
    return home && home->keysGoHomeFirst() ? homeOf(page) : nullptr;
}
} // namespace

// The keyboard focus of a navigator's overlay layer. While a full-window modal overlay
// shows, the focus stays inside it (or in an overlay above it, a menu say): whatever takes it
// elsewhere in the window gives it back at once. When an overlay hides or goes away with the
// focus inside, the focus goes back to the widget that had it when the overlay appeared; when
// that one is gone or lies behind another modal, to the next one that had it before (the
// popup a dialog was opened from, then the field the popup was opened from); when none is left
// (the keys were nowhere, or with the navigator), to the top page's KeysHome. Never to the
// next field of the window's tab chain, which is where Qt would put it.
class OverlayFocus : public QObject
{
public:
    explicit OverlayFocus(AppNavigator *nav) : QObject(nav), m_nav(nav)
    {
        all().insert(nav, this);
        connect(qApp, &QApplication::focusChanged, this, &OverlayFocus::keepInModal);
    }
    ~OverlayFocus() override { all().remove(m_nav); }

    static OverlayFocus *of(const AppNavigator *nav) { return all().value(nav); }

    // `overlay` hides, goes away or begins to close: the keys it holds go back.
    void giveBack(QWidget *overlay)
    {
        // Only when the focus is inside: an overlay never takes it from where it went since.
        QWidget *f = QApplication::focusWidget();
        if (!f && !m_nav->window()->isActiveWindow())
            f = m_nav->window()->focusWidget();
        if (!f || (f != overlay && !overlay->isAncestorOf(f)))
            return;
        // With no modal left open, a page that says so takes them home first.
        if (ModalOverlay *top = m_nav->topModal(); !top || top == overlay) {
            if (QWidget *home = firstHomeOf(m_nav->currentPage()); home && mayTake(home, overlay)) {
                home->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
        for (const QPointer<QWidget> &w : m_back.value(overlay)) {
            // The navigator holding them (the mobile back keys) means nobody did.
            if (w != m_nav && mayTake(w, overlay)) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
        if (ModalOverlay *top = m_nav->topModal(); top && top != overlay) {
            top->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (QWidget *home = homeOf(m_nav->currentPage()); home && mayTake(home, overlay)) {
            home->setFocus(Qt::OtherFocusReason);
            return;
        }
        // Nobody to give it to: the navigator keeps it.
        m_nav->setFocus(Qt::OtherFocusReason);
    }

    // `overlay` is (again) the top of the layer.
    void track(QWidget *overlay)
    {
        m_order.removeAll(nullptr);
        m_order.removeAll(overlay);
        m_order.append(overlay);
        overlay->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // Spontaneous ones come from the window being minimised or restored: no overlay moved.
        if ((type == QEvent::Show || type == QEvent::Hide || type == QEvent::DeferredDelete) && !event->spontaneous()
            && watched->isWidgetType() && m_order.contains(static_cast<QWidget *>(watched))) {
            auto *overlay = static_cast<QWidget *>(watched);
            if (type == QEvent::Show)
                remember(overlay);
            else
                giveBack(overlay);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using Chain = QList<QPointer<QWidget>>;

    static QHash<const AppNavigator *, OverlayFocus *> &all()
    {
        static QHash<const AppNavigator *, OverlayFocus *> keepers;
        return keepers;
    }

    QWidget *overlayHolding(const QWidget *w) const
    {
        if (!w)
            return nullptr;
        for (const auto &o : m_order)
            if (o && (o == w || o->isAncestorOf(w)))
                return o;
        return nullptr;
    }

    // The hidden child of the navigator holding `w` when it is no page on the stack (a page
    // that left, deleted later), else null.
    QWidget *leftLayerOf(QWidget *w) const
    {
        while (w && w->parentWidget() != m_nav)
            w = w->parentWidget();
        return w && w->isHidden() && !m_nav->pages().contains(w) ? w : nullptr;
    }

    // Where the focus goes back: the widget that has it now; when that one lies in another
    // overlay, that overlay and where it gives the focus back; then the modal below and
    // where that one gives it back.
    void remember(QWidget *overlay)
    {
        // Chains of overlays that are gone (keys compared, never dereferenced).
        for (auto it = m_back.begin(); it != m_back.end();) {
            const bool live = std::any_of(m_order.cbegin(), m_order.cend(),
                                          [&it](const QPointer<QWidget> &o) { return o.data() == it.key(); });
            it = live ? std::next(it) : m_back.erase(it);
        }
        Chain chain;
        QWidget *f = QApplication::focusWidget();
        if (f && f != overlay && !overlay->isAncestorOf(f)) {
            chain.append(f);
            if (QWidget *holder = overlayHolding(f); holder && holder != overlay) {
                chain.append(holder);
                chain += m_back.value(holder);
            }
        }
        for (qsizetype i = m_order.indexOf(overlay) - 1; i >= 0; --i) {
            auto *m = qobject_cast<ModalOverlay *>(m_order[i].data());
            if (m && !m->isFinished() && !m->isClosing() && !m->isHidden()) {
                chain.append(m);
                chain += m_back.value(m);
                break;
            }
        }
        m_back.insert(overlay, chain);
    }

    bool mayTake(const QWidget *w, const QWidget *leaving) const
    {
        if (!w || w == leaving || leaving->isAncestorOf(w) || !w->isVisible() || !w->isEnabled()
            || w->window() != m_nav->window())
            return false;
        if (auto *m = qobject_cast<ModalOverlay *>(overlayHolding(w)); m && (m->isFinished() || m->isClosing()))
            return false;
        // Nothing behind a modal that is still open.
        const ModalOverlay *top = m_nav->topModal();
        return !top || top == w || top->isAncestorOf(w);
    }

    void keepInModal(QWidget *old, QWidget *now)
    {
        if (!now || now->window() != m_nav->window() || !m_nav->isAncestorOf(now))
            return;
        // A page that has left (a late focus of its own, after a back pressed at once) takes
        // no keys: they stay where they were.
        if (leftLayerOf(now)) {
            const bool keep = old && old != now && old->isVisible() && !leftLayerOf(old);
            (keep ? old : static_cast<QWidget *>(m_nav))->setFocus(Qt::OtherFocusReason);
            return;
        }
        ModalOverlay *top = m_nav->topModal();
        if (!top || !top->fillsNavigator() || now == top || top->isAncestorOf(now))
            return;
        // Overlays above the modal (a menu, a panel) may hold it.
        for (qsizetype i = m_order.indexOf(top) + 1; i < m_order.size(); ++i)
            if (m_order[i] && (m_order[i] == now || m_order[i]->isAncestorOf(now)))
                return;
        QWidget *back = old && (old == top || top->isAncestorOf(old)) && old->isVisible() ? old : top;
        back->setFocus(Qt::OtherFocusReason);
    }

    AppNavigator *m_nav;
    QList<QPointer<QWidget>> m_order;   // the overlays as the navigator stacks them, bottom first
    QHash<const QObject *, Chain> m_back; // per overlay: where the focus goes back, in order
};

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

bool ModalOverlay::dismissByBack()
{
    if (isFinished() || isClosing())
        return false;
    finish();
    return true;
}

void ModalOverlay::beginClose()
{
    if (m_finished || m_closing)
        return;
    m_closing = true;
    auto *nav = qobject_cast<AppNavigator *>(parentWidget());
    if (OverlayFocus *focus = nav ? OverlayFocus::of(nav) : nullptr)
        focus->giveBack(this);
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
    // A click on a part of a page that takes no focus leaves it where it is (the chat input,
    // say): the navigator takes it only when it gives it itself (the mobile back keys).
    setFocusPolicy(Qt::NoFocus);
    if (!g_root)
        g_root = this;
    navigators().append(this);
    new OverlayFocus(this);
    // The back keys are seen before the focused widget: a list or a player takes Left,
    // modifiers or not, and a layer's own widgets would take Esc.
    qApp->installEventFilter(this);
}

AppNavigator::~AppNavigator()
{
    // The overlays still hide below, in QWidget's destructor: this half is gone by then.
    delete OverlayFocus::of(this);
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
    // While the window is in the background its own focus widget is where the keys come back.
    QWidget *f = QApplication::focusWidget();
    if (!f && window() && !window()->isActiveWindow())
        f = window()->focusWidget();
    if (f && f != page && !page->isAncestorOf(f) && isAncestorOf(f))
        m_focusBefore.insert(page, f);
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
    const QPointer<QWidget> back = m_focusBefore.take(old);
    QWidget *f = QApplication::focusWidget();
    if (!f && window() && !window()->isActiveWindow())
        f = window()->focusWidget();
    QWidget *below = m_pages.isEmpty() ? nullptr : m_pages.last();
    // The keys are the leaving page's, or nobody's (dropped, or with the navigator itself).
    const bool keysHere = !f || f == this || f == old || old->isAncestorOf(f);
    QPointer<QWidget> to;
    if (keysHere && below) {
        if (ModalOverlay *modal = topModal()) {
            // A page that covered an open dialog: the dialog has the keys again.
            QWidget *had = back.data();
            to = had && (had == modal || modal->isAncestorOf(had)) && had->isEnabled() ? had : modal;
        } else if (QWidget *home = firstHomeOf(below)) {
            to = home;
        } else if (back && (back == below || below->isAncestorOf(back)) && back->isEnabled()
                   && back->isVisibleTo(below)) {
            to = back;
        } else {
            to = homeOf(below);
        }
    }
    // Held here while the page goes, so hiding it moves the keys nowhere on their own.
    if (to)
        setFocus(Qt::OtherFocusReason);
    m_stack->removeWidget(old);
    old->hide();
    if (to)
        to->setFocus(Qt::OtherFocusReason);
    settle(old, result);
    old->deleteLater();
}

void AppNavigator::onPageDestroyed(QObject *page)
{
    // A page deleted while on the stack (by itself or its owner) simply leaves it.
    m_focusBefore.remove(static_cast<QWidget *>(page));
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
    if (serversave::holdsBack(page))
        return false;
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

void AppNavigator::dropKeys(QWidget *holder)
{
    QWidget *f = QApplication::focusWidget();
    if (!holder || !f || (f != holder && !holder->isAncestorOf(f)))
        return;
    AppNavigator *nav = of(holder);
    if (nav && nav != holder && nav->isAncestorOf(holder))
        nav->setFocus(Qt::OtherFocusReason);
    else
        f->clearFocus();
}

void AppNavigator::returnKeys(const QWidget *context)
{
    AppNavigator *nav = of(context);
    if (!nav || nav->topModal())
        return;
    QWidget *f = QApplication::focusWidget();
    if (!f && nav->window() && !nav->window()->isActiveWindow())
        f = nav->window()->focusWidget();
    if (f && f != nav)
        return;
    if (QWidget *home = homeOf(nav->currentPage()))
        home->setFocus(Qt::OtherFocusReason);
}

void AppNavigator::setBackKeysEnabled(bool on) { m_backKeys = on; }

namespace {

// The open popup window (a field's edit menu) whose opener `nav` shows, or null. It holds the
// mouse and the keys until it closes: it is the top layer, and the back closes it.
QWidget *popupOf(const AppNavigator *nav)
{
    QWidget *popup = QApplication::activePopupWidget();
    QWidget *opener = popup ? popup->parentWidget() : nullptr;
    return opener && opener->window() == nav->window() && AppNavigator::of(opener) == nav ? popup : nullptr;
}

} // namespace

QWidget *AppNavigator::topLayer() const
{
    if (QWidget *popup = popupOf(this))
        return popup;
    const bool covers = topPageCovers();
    for (auto it = m_overlays.crbegin(); it != m_overlays.crend(); ++it) {
        QWidget *o = it->data();
        if (!o || o->isHidden())
            continue;
        if (auto *m = qobject_cast<ModalOverlay *>(o)) {
            if (m->isFinished())
                continue;
            // A covering page stands above every modal overlay (restack).
            return covers ? m_pages.last() : o;
        }
        // Popups that are not modal (a message menu) stay above a covering page too.
        if (dynamic_cast<BackLayer *>(o))
            return o;
    }
    if (covers)
        return m_pages.last();
    for (auto it = m_pageLayers.crbegin(); it != m_pageLayers.crend(); ++it)
        if (QWidget *l = it->data(); l && l->isVisible())
            return l;
    return nullptr;
}

void AppNavigator::addPageLayer(QWidget *layer)
{
    m_pageLayers.removeAll(nullptr);
    if (dynamic_cast<BackLayer *>(layer) && !m_pageLayers.contains(layer))
        m_pageLayers.append(layer);
}

bool AppNavigator::back()
{
    QWidget *layer = topLayer();
    if (!layer)
        return m_backKeys && userBack();
    if (!m_pages.isEmpty() && layer == m_pages.last())
        return userBack();
    if (serversave::holdsBack(layer))
        return true;
    if (auto *own = dynamic_cast<BackLayer *>(layer))
        return own->dismissByBack();
    // A plain popup (a menu, a list) closes as on its own Esc.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    const QScopedValueRollback<bool> passing(m_handingOn, true);
    QCoreApplication::sendEvent(layer->focusWidget() ? layer->focusWidget() : layer, &esc);
    return true;
}

bool AppNavigator::backKeyPressed(QWidget *target, const QKeyEvent &key)
{
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    const bool esc = key.key() == Qt::Key_Escape && mods == Qt::NoModifier;
    const bool altLeft = key.key() == Qt::Key_Left && mods == Qt::AltModifier;
    if (!esc && !altLeft && key.key() != Qt::Key_Back)
        return false;
    // A paste still being read into the field with the keys is the top layer: the back
    // cancels it, and neither a page nor a layer beneath moves (keys typed meanwhile stay).
    if (auto *field = qobject_cast<LongTextEdit *>(target); field && field->cancelPaste())
        return true;
    if (topLayer() || m_backKeys) {
        if (!key.isAutoRepeat())
            back();
        return true;
    }
    // The desktop's page: what its widgets do on Esc is its back.
    if (esc)
        return false;
    if (!key.isAutoRepeat()) {
        QKeyEvent handedOn(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        const QScopedValueRollback<bool> passing(m_handingOn, true);
        QCoreApplication::sendEvent(target, &handedOn);
    }
    return true;
}

bool AppNavigator::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || m_handingOn || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    auto *target = static_cast<QWidget *>(watched);
    // Keys of this navigator's window: its own widgets', or the window's when nobody has them;
    // and those of a popup opened from it, which takes them while it shows.
    const bool popupOfOurs = target->window() != window() && target->window() == popupOf(this);
    if (!popupOfOurs
        && (target->window() != window() || (target != window() && target != this && !isAncestorOf(target))))
        return QWidget::eventFilter(watched, event);
    // Alt alone would close a menu (the style's menu-bar key) and the Left after it would then
    // leave the page: Alt+Left is one back, taken by the menu.
    if (popupOfOurs && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Alt)
        return true;
    return backKeyPressed(target, *static_cast<QKeyEvent *>(event)) || QWidget::eventFilter(watched, event);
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
    restack();
    emit pagesChanged();
}

bool AppNavigator::topPageCovers() const
{
    return !m_pages.isEmpty() && dynamic_cast<const CoversModals *>(m_pages.last()) != nullptr;
}

void AppNavigator::restack()
{
    for (const auto &o : m_overlays)
        if (o)
            o->raise();
    if (!topPageCovers())
        return;
    // The covering page goes above the modal overlays; the others (toasts, the call
    // bubble) still show above it.
    m_pages.last()->raise();
    for (const auto &o : m_overlays)
        if (o && !qobject_cast<ModalOverlay *>(o.data()))
            o->raise();
}

void AppNavigator::addOverlay(QWidget *overlay)
{
    m_overlays.removeAll(nullptr);
    overlay->setParent(this);
    m_overlays.append(overlay);
    if (OverlayFocus *focus = OverlayFocus::of(this))
        focus->track(overlay);
    if (auto *m = qobject_cast<ModalOverlay *>(overlay); m && m->fillsNavigator())
        overlay->setGeometry(rect());
    overlay->show();
    overlay->raise();
    if (topPageCovers())
        restack();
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
    if (topPageCovers())
        return nullptr;
    for (auto it = m_overlays.crbegin(); it != m_overlays.crend(); ++it)
        if (auto *m = qobject_cast<ModalOverlay *>(it->data()); m && !m->isFinished() && !m->isClosing() && !m->isHidden())
            return m;
    return nullptr;
}

QCoro::Task<QVariant> AppNavigator::showModal(ModalOverlay *overlay)
{
    QPointer<ModalOverlay> guard(overlay);
    addOverlay(overlay);
    // Beneath a covering page (a call) it waits for the keys until that page leaves.
    if (topModal() == overlay)
        overlay->setFocus();
    // The awaiter waits on a small relay, not on the overlay: an overlay deleted without
    // finish() (window closing, sign-out) still ends the wait, one event-loop turn later
    // instead of from inside its destructor.
    // Not a child of this: a navigator going with the window would take the relay with it,
    // and the wait (and what awaits it) would never end.
    auto *relay = new ModalRelay();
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
