/*
 * Runs the page of a ringing call: the two controls and the bubble act on the call store, and its
 * changed signal comes back through onStoreChanged() to update the countdown or close the page. An
 * answer or a refusal raises the busy flags, which dim the controls and block a second decision
 * meanwhile. The page ends by being swapped for a VoiceCallPage, by being popped after a refusal
 * or a dead call, or by shrinking into the bubble.
 */
#include "features_desktop/call/incoming_call_page.h"

#include "core/media/call_sound_service.h"
#include "core/store/call_store.h"
#include "features_desktop/call/voice_call_page.h"
#include "widgets/app_navigator.h"
#include "widgets/call_overlay.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>

IncomingVoiceCallPage::IncomingVoiceCallPage(QWidget *parent)
    : CallPageBase(QStringLiteral("按返回键最小化悬浮"), parent)
{
    setObjectName(QStringLiteral("IncomingVoiceCallPage"));
    m_reject = addControl(QStringLiteral("CallReject"), CallIcon::HangUp, QStringLiteral("拒绝"), 0xFFE53935);
    m_accept = addControl(QStringLiteral("CallAccept"), CallIcon::Accept, QStringLiteral("接听"), 0xFF19C37D);
    connect(m_reject, &QPushButton::clicked, this, [this] { reject(false); });
    connect(m_accept, &QPushButton::clicked, this, &IncomingVoiceCallPage::accept);

    CallStore &store = CallStore::instance();
    store.markIncomingShown(true);
    // Runs before m_lastLeft is read and before changed is connected, so the starting value is the
    // one left by this call and a signal sent from it does not reach this page.
    store.refreshIncomingLeft();
    m_lastLeft = store.incomingLeft();
    connect(&store, &CallStore::changed, this, &IncomingVoiceCallPage::onStoreChanged);
    refresh();
    if (!store.active() || store.callId().isEmpty())
        closeSoon();
}

IncomingVoiceCallPage::~IncomingVoiceCallPage()
{
    CallStore::instance().markIncomingShown(false);
    s_showing = false;
}

void IncomingVoiceCallPage::onClosed() { CallStore::instance().markIncomingShown(false); }

void IncomingVoiceCallPage::showFromStore()
{
    if (s_showing)
        return;
    AppNavigator *nav = AppNavigator::root();
    if (!nav)
        return;
    // Raised only once a navigator is there, since the page's destructor is what lowers it again;
    // set earlier, it would block later calls without any page. It stays up until the page is
    // destroyed, not merely popped.
    s_showing = true;
    auto *page = new IncomingVoiceCallPage();
    nav->push(page);
    page->setFocus();
}

void IncomingVoiceCallPage::refresh()
{
    const CallStore &store = CallStore::instance();
    showPeer(QStringLiteral("语音来电"));
    if (m_doing || m_closing) {
        setStatus(QStringLiteral("正在连接…"));
    } else {
        const int left = store.incomingLeft();
        // The last five seconds turn red and bold: 6 still shows a grey "00:06", 5 a red "00:05".
        const bool urgent = left <= 5;
        setStatus(QStringLiteral("语音来电  ·  ") + fmt(left), urgent ? QStringLiteral("#FF6B6B") : QStringLiteral("#B0B8C0"),
                  urgent);
    }
    setControlsEnabled(!(m_doing || m_closing));
}

void IncomingVoiceCallPage::onStoreChanged()
{
    CallStore &store = CallStore::instance();
    refresh();
    // The answer window ran out while the page shows.
    if (store.incomingLeft() != m_lastLeft) {
        m_lastLeft = store.incomingLeft();
        // An answer or refusal already under way wins over the timeout. Since m_lastLeft is
        // updated first, further signals with the same value skip this block.
        if (!busy() && m_lastLeft < 1 && store.active() && !store.callId().isEmpty()) {
            reject(true);
            return;
        }
    }
    // Cancelled by the caller, ended elsewhere, or refused.
    if (!store.callId().isEmpty() && store.active())
        return;
    // m_closing means that the close is already queued below, or that reject() will close the page
    // itself once its request is done.
    if (m_closing)
        return;
    setBusy(std::nullopt, true);
    CallOverlayController::instance().hide();
    closeSoon();
}

// An empty optional leaves its flag as it is, so a caller can change one without knowing the
// other.
void IncomingVoiceCallPage::setBusy(std::optional<bool> doing, std::optional<bool> closing)
{
    if (doing)
        m_doing = *doing;
    if (closing)
        m_closing = *closing;
    refresh();
}

void IncomingVoiceCallPage::accept()
{
    CallOverlayController::instance().hide();
    if (busy())
        return;
    setBusy(true, std::nullopt);
    CallStore &store = CallStore::instance();
    if (store.accept()) {
        store.markIncomingShown(false);
        AppNavigator *nav = AppNavigator::of(this);
        if (nav && nav->currentPage() == this) {
            // Marked before the swap so a CALL_START arriving now opens no second page.
            store.markCallPageShown(true);
            auto *call = new VoiceCallPage();
            nav->replace(call);
            call->setFocus(Qt::OtherFocusReason); // Esc minimises it at once
            detachFromStore();
            return; // this page is on its way out
        }
    }
    // Reached when the store refuses the answer or this page is no longer on top; the controls
    // become usable again.
    setBusy(false, std::nullopt);
}

QCoro::Task<void> IncomingVoiceCallPage::reject(bool timeout)
{
    CallOverlayController::instance().hide();
    if (busy())
        co_return;
    setBusy(true, true);
    // The page can be destroyed while the request is pending, so after the wait it is touched only
    // through this pointer.
    QPointer<IncomingVoiceCallPage> self(this);
    auto task = CallStore::instance().reject(timeout ? QStringLiteral("TIMEOUT") : QStringLiteral("REJECT"));
    co_await std::move(task);
    if (self)
        self->closeSelf();
}

void IncomingVoiceCallPage::minimize()
{
    if (m_minimizing)
        return;
    m_minimizing = true;
    CallStore &store = CallStore::instance();
    if (!store.active() || store.callId().isEmpty()) {
        m_minimizing = false;
        return;
    }
    // The answer window keeps running; reopening the page does not ring again.
    CallSoundService::instance().stop();
    CallMiniBubble::Spec spec;
    spec.title = bubbleTitle(QStringLiteral("语音来电"));
    // The bubble outlives this page, so its callbacks capture nothing and reach the call through
    // the singletons.
    spec.value = [] { return CallStore::instance().incomingLeft(); };
    spec.format = &CallPageBase::fmt;
    spec.onHangup = [] { CallStore::instance().rejectCall(QStringLiteral("REJECT")); };
    spec.onTap = [] {
        CallOverlayController::instance().hide();
        IncomingVoiceCallPage::showFromStore();
    };
    CallOverlayController::instance().show(this, std::move(spec));
    store.markIncomingShown(false);
    // Comes after show(), so the bubble is up before the page goes. If something else has already
    // taken the page off the stack, this pops nothing.
    closeSelf();
    m_minimizing = false;
}
