#pragma once
// A navigator window and burn-after-reading messages for the media viewer tests.
#include "widgets/app_navigator.h"
#include "widgets/viewer/viewer_message.h"

#include <QTest>
#include <memory>

namespace testsupport {

// A shown window of `size` holding a navigator with one empty page.
inline AppNavigator *navigatorWindow(QSize size)
{
    auto *window = new QWidget;
    auto *nav = new AppNavigator(window);
    nav->push(new QWidget);
    window->resize(size);
    nav->resize(size);
    window->show();
    (void)QTest::qWaitForWindowExposed(window);
    return nav;
}

inline void closeOverlays(AppNavigator *nav)
{
    for (QWidget *o : nav->overlays())
        if (auto *m = qobject_cast<ModalOverlay *>(o))
            m->finish();
    QTest::qWait(10);
}

// A burn message whose countdown start, like the chat store's, counts into `*started` and
// puts the full time on the notifier.
inline ViewerMessage burnMessage(qint64 seconds, int *started, const std::shared_ptr<BurnLeftNotifier> &notifier,
                                 SourceTrust trust = SourceTrust::Own)
{
    ViewerMessage msg;
    msg.burnSeconds = seconds;
    msg.burnLeftNotifier = notifier;
    msg.burnAfterRead = [started, notifier, seconds] {
        ++*started;
        notifier->setValue(seconds);
    };
    msg.trust = trust;
    return msg;
}

} // namespace testsupport
