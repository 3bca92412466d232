#pragma once
// The call pages as the app shows them, for the tests that walk the layers over a page: the
// bridge opens them from the call store; a call from Bob rings through the frame the server
// hands over, and is answered (接听) and connected as the user does it.
#include "chat_store_fixture.h"

#include "core/store/call_store.h"
#include "features_desktop/call/incoming_call_page.h"
#include "features_desktop/call/voice_call_page.h"
#include "platform/fake_rtc_engine.h"
#include "widgets/app_navigator.h"
#include "widgets/call_overlay.h"

#include <QPushButton>
#include <functional>

namespace chattest {

struct CallsUi : FakeUi {
    void showIncomingCallPage() override { IncomingVoiceCallPage::showFromStore(); }
    void showVoiceCallPage() override { VoiceCallPage::open(); }
    void hideCallBubble() override { CallOverlayController::instance().hide(); }
};

class CallPagesDriver
{
public:
    // Installs the call store with this driver's engine and bridge (after the fixture's start).
    void install()
    {
        UiBridge::set(&m_ui);
        CallStore::install();
        CallStore::instance().setEngine(&m_engine);
    }
    void uninstall() { CallStore::instance().setEngine(nullptr); }

    // A call from Bob rings: its page on top of `nav`, or null.
    IncomingVoiceCallPage *ring(AppNavigator *nav)
    {
        const QString id = QStringLiteral("back-call-%1").arg(++m_count);
        wait(CallStore::instance().handleCallSignal(
            QStringLiteral("CALL_INVITE"),
            Json{{"callId", json::toStd(id)}, {"appId", "app"}, {"channelId", json::toStd(QStringLiteral("ch-") + id)},
                 {"fromUid", kBob}, {"fromNick", "鲍勃"}, {"toUid", kMe}, {"token", "tok"}}));
        IncomingVoiceCallPage *page = nullptr;
        (void)QTest::qWaitFor([&] { return (page = qobject_cast<IncomingVoiceCallPage *>(nav->currentPage())); }, 5000);
        return page && page->isVisible() ? page : nullptr;
    }
    // A call from Bob rings, is answered by `tap` on 接听 and connects: its page, or null.
    VoiceCallPage *connect(AppNavigator *nav, const std::function<void(const QWidget *)> &tap)
    {
        IncomingVoiceCallPage *incoming = ring(nav);
        if (!incoming)
            return nullptr;
        tap(incoming->findChild<QPushButton *>(QStringLiteral("CallAccept")));
        VoiceCallPage *call = nullptr;
        (void)QTest::qWaitFor([&] { return (call = qobject_cast<VoiceCallPage *>(nav->currentPage())); }, 5000);
        wait(CallStore::instance().handleCallSignal(
            QStringLiteral("CALL_START"), Json{{"callId", json::toStd(CallStore::instance().callId())}, {"tokenSelf", "t"}}));
        m_engine.report(Json{{"type", "join_ok"}});
        return CallStore::instance().phase() == CallPhase::inCall ? call : nullptr;
    }
    // The page left and the call goes on in its bubble.
    static bool minimised(AppNavigator *nav, QWidget *page)
    {
        const CallMiniBubble *bubble = CallOverlayController::instance().bubble();
        return !nav->pages().contains(page) && bubble && bubble->isVisible() && CallStore::instance().active();
    }
    static void endCall()
    {
        CallStore &calls = CallStore::instance();
        calls.hangupCall();
        QTRY_VERIFY(!calls.active() && !calls.hangingUp() && !calls.releasing());
    }
    static void endAnyCall()
    {
        if (CallStore::instance().active())
            endCall();
    }

private:
    CallsUi m_ui;
    FakeRtcEngine m_engine;
    int m_count = 0;
};

} // namespace chattest
