#pragma once
#include "core/store/store_preload.h"

#include <QWidget>
#include <optional>

class QStackedWidget;
class RootTabBar;

// The signed-in home of the mobile interface: the conversation list, the contacts, the
// discover tab and the profile tab, built once and kept alive in a stack under the bottom
// bar. Opening it fills the friend and group stores and loads the cached conversations.
// A quick second tap (within 280 ms) on the messages tab while it shows asks the
// conversation list to bring the next unread conversation into view.
class RootTabPage : public QWidget
{
    Q_OBJECT
public:
    explicit RootTabPage(QWidget *parent = nullptr);

    static constexpr qint64 kRepeatTapMs = 280;

    int currentIndex() const { return m_current; }
    QWidget *tabPage(int index) const;
    RootTabBar *tabBar() const { return m_bar; }

    // A tap on the bar at `index`, at `nowMs` (milliseconds of a steady clock).
    void tapTab(int index, qint64 nowMs);

    // Tests replace what the shell loads when it opens; nullopt restores the stores' own.
    static void setPreloadForTests(std::optional<StorePreload> preload);

private:
    void followUnread();
    void followRequests();

    QStackedWidget *m_stack;
    RootTabBar *m_bar;
    int m_current = 0;
    std::optional<int> m_lastTapped;
    std::optional<qint64> m_lastTapMs;
};
