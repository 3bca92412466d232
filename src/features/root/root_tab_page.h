#pragma once
#include "core/store/store_preload.h"

#include <QWidget>
#include <array>
#include <optional>

class QStackedWidget;
class RootTabBar;

// The signed-in home of the mobile interface: the conversation list, the contacts, the
// discover tab and the profile tab in a stack under the bottom bar. A tab is built when it
// is first shown (each lays out what the stores hold, names from outside included, so
// building all four at once held the window) and kept alive after that. Opening it fills
// the friend and group stores and loads the cached conversations.
// A quick second tap (within 280 ms) on the messages tab while it shows asks the
// conversation list to bring the next unread conversation into view.
class RootTabPage : public QWidget
{
    Q_OBJECT
public:
    explicit RootTabPage(QWidget *parent = nullptr);

    static constexpr qint64 kRepeatTapMs = 280;

    int currentIndex() const { return m_current; }
    // The page of tab `index`, built now if it was not yet; nullptr outside 0..3.
    QWidget *tabPage(int index);
    // Whether tab `index` has been built.
    bool isTabBuilt(int index) const;
    RootTabBar *tabBar() const { return m_bar; }

    // A tap on the bar at `index`, at `nowMs` (milliseconds of a steady clock).
    void tapTab(int index, qint64 nowMs);

    // Tests replace what the shell loads when it opens; nullopt restores the stores' own.
    static void setPreloadForTests(std::optional<StorePreload> preload);

private:
    void ensureTab(int index);
    void followUnread();
    void followRequests();

    QStackedWidget *m_stack;
    std::array<QWidget *, 4> m_pages{}; // built on first show, kept after
    RootTabBar *m_bar;
    int m_current = 0;
    std::optional<int> m_lastTapped;
    std::optional<qint64> m_lastTapMs;
};
