/*
 * Shows a call in progress and passes mute and hang-up to the call store, which holds the call's
 * state; refresh() redraws the page from it on each changed signal. An idle phase or a hang-up
 * queues a single close, guarded by m_closeQueued. minimize() keeps the call running and leaves a
 * bubble whose tap pushes a new page. The store's shown marks are set by the constructor and
 * cleared by minimize() or by the destructor of the last living page.
 */
#include "features_desktop/call/voice_call_page.h"

#include "core/store/call_store.h"
#include "features_desktop/call/incoming_call_page.h"
#include "widgets/app_navigator.h"
#include "widgets/call_overlay.h"

#include <QPointer>
#include <QPushButton>

VoiceCallPage::VoiceCallPage(QWidget *parent) : CallPageBase(QStringLiteral("返回键将最小化悬浮"), parent)
{
    setObjectName(QStringLiteral("VoiceCallPage"));
    // Counts living pages, not visible ones. If a new page is built before the old one is
    // destroyed, the count goes from 2 to 1 and the old destructor leaves the marks alone.
    ++s_live;
    m_mute = addControl(QStringLiteral("CallMute"), CallIcon::Mic, QStringLiteral("静音"), 0);
    m_speaker = addControl(QStringLiteral("CallSpeaker"), CallIcon::Earpiece, QStringLiteral("听筒"), 0);
    auto *hang = addControl(QStringLiteral("CallHangup"), CallIcon::HangUp, QStringLiteral("挂断"), 0xFFE53935);
    connect(m_mute, &QPushButton::clicked, this, [this] { toggleMute(); });
    connect(m_speaker, &QPushButton::clicked, this, &VoiceCallPage::toggleSpeaker);
    connect(hang, &QPushButton::clicked, this, &VoiceCallPage::hangup);

    CallOverlayController::instance().hide();
    CallStore &store = CallStore::instance();
    store.markVoiceShown(true);
    store.markCallPageShown(true);
    connect(&store, &CallStore::changed, this, &VoiceCallPage::refresh);
    refresh();
}

VoiceCallPage::~VoiceCallPage()
{
    // A page replaced by a newer one (reopened from the bubble) leaves the marks to it.
    if (--s_live == 0) {
        CallStore::instance().markVoiceShown(false);
        CallStore::instance().markCallPageShown(false);
    }
}

void VoiceCallPage::open()
{
    // Checked before the page is built, because the constructor already hides the bubble and sets
    // the shown marks.
    AppNavigator *nav = AppNavigator::root();
    if (!nav)
        return;
    auto *page = new VoiceCallPage();
    if (qobject_cast<IncomingVoiceCallPage *>(nav->currentPage()))
        nav->replace(page);
    else
        nav->push(page);
    page->setFocus();
}

void VoiceCallPage::refresh()
{
    const CallStore &store = CallStore::instance();
    showPeer(QStringLiteral("语音通话"));
    // Once joined, 75 seconds read "通话中  ·  01:15"; before that the store's own wording is shown.
    setStatus(store.joined() ? QStringLiteral("通话中  ·  ") + fmt(store.seconds()) : store.statusText());
    setNotice(store.microphoneMissing() ? QStringLiteral("未检测到麦克风") : QString());
    const bool isMuted = store.muted();
    m_mute->set(isMuted ? CallIcon::MicOff : CallIcon::Mic, isMuted ? QStringLiteral("已静音") : QStringLiteral("静音"),
                isMuted);
    m_speaker->set(m_speakerOn ? CallIcon::Speaker : CallIcon::Earpiece,
                   m_speakerOn ? QStringLiteral("扬声器") : QStringLiteral("听筒"), m_speakerOn);
    if (store.phase() == CallPhase::idle && !m_closeQueued) {
        m_closeQueued = true;
        closeSoon();
    }
}

bool VoiceCallPage::muted() const { return CallStore::instance().muted(); }

QCoro::Task<void> VoiceCallPage::toggleMute()
{
    // The call keeps the state (a page reopened from the bubble shows it); a refused mute
    // leaves it, and so the tile, as it was.
    QPointer<VoiceCallPage> self(this);
    auto task = CallStore::instance().muteMic(!muted());
    co_await std::move(task);
    if (self)
        self->refresh();
}

void VoiceCallPage::toggleSpeaker()
{
    // Look only: the engine has no loudspeaker/earpiece routing.
    m_speakerOn = !m_speakerOn;
    refresh();
}

void VoiceCallPage::hangup()
{
    CallStore::instance().hangupCall();
    // hangupCall() may already have led to an idle phase and so to refresh(), which then queued
    // the close; the shared flag keeps it to one.
    if (!m_closeQueued) {
        m_closeQueued = true;
        closeSoon();
    }
}

void VoiceCallPage::minimize()
{
    if (m_minimizing)
        return;
    m_minimizing = true;
    CallStore &store = CallStore::instance();
    if (!store.active()) {
        m_minimizing = false;
        return;
    }
    CallMiniBubble::Spec spec;
    spec.title = bubbleTitle(QStringLiteral("语音通话"));
    spec.value = [] { return CallStore::instance().seconds(); };
    spec.format = &CallPageBase::fmt;
    spec.onHangup = [] { CallStore::instance().hangupCall(); };
    spec.onTap = [] {
        CallOverlayController::instance().hide();
        // Pushes no second page when one was opened by another route while the bubble was up.
        if (!CallStore::instance().callPageShown() && AppNavigator::root())
            AppNavigator::root()->push(new VoiceCallPage());
    };
    CallOverlayController::instance().show(this, std::move(spec));
    // Cleared here rather than left to the destructor: the bubble's tap tests this mark and would
    // open nothing while the old page still waits for deletion.
    store.markCallPageShown(false);
    store.markVoiceShown(false);
    closeSelf();
    m_minimizing = false;
}

void VoiceCallPage::onBack()
{
    // Without an active call minimize() returns at once and the page would stay, so back closes it
    // instead.
    if (CallStore::instance().active())
        minimize();
    else
        closeSelf();
}
