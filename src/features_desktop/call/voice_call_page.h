#pragma once
// The full-window page of a call being placed, connected or held: the other party, the
// status or the running duration, mute, speaker, hang-up and minimise into the bubble.
#include "features_desktop/call/call_page_base.h"

#include <QCoro/QCoroTask>

class VoiceCallPage : public CallPageBase
{
    Q_OBJECT
public:
    explicit VoiceCallPage(QWidget *parent = nullptr);
    ~VoiceCallPage() override;

    // Opens the page on the root navigator: in place of an incoming-call page on top,
    // else above whatever shows (a minimised call must not cost the page below).
    static void open();

    QCoro::Task<void> toggleMute();
    void toggleSpeaker();
    void hangup();
    void minimize() override;
    bool muted() const;
    bool speakerOn() const { return m_speakerOn; }

protected:
    void onBack() override;

private:
    void refresh();

    static inline int s_live = 0;
    bool m_speakerOn = false;
    bool m_minimizing = false;
    bool m_closeQueued = false;
    CallControl *m_mute = nullptr;
    CallControl *m_speaker = nullptr;
};
