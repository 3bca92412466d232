#pragma once
// The full-window page of a ringing call: answer, reject, or shrink into the bubble.
// Everything it shows comes from the call store.
#include "features_desktop/call/call_page_base.h"

#include <QCoro/QCoroTask>

class IncomingVoiceCallPage : public CallPageBase
{
    Q_OBJECT
public:
    explicit IncomingVoiceCallPage(QWidget *parent = nullptr);
    ~IncomingVoiceCallPage() override;

    // Pushes the page on the root navigator unless one is already up.
    static void showFromStore();
    static bool showing() { return s_showing; }

    void accept();
    QCoro::Task<void> reject(bool timeout);
    void minimize() override;
    bool busy() const { return m_doing || m_closing; }

protected:
    void onClosed() override;

private:
    void onStoreChanged();
    void refresh();
    void setBusy(std::optional<bool> doing, std::optional<bool> closing);

    static inline bool s_showing = false;
    bool m_doing = false;
    bool m_closing = false;
    bool m_minimizing = false;
    int m_lastLeft = 0;
    CallControl *m_reject = nullptr;
    CallControl *m_accept = nullptr;
};
