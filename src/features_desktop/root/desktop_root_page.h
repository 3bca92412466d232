#pragma once
#include "features_desktop/chat/chat_desktop_page.h"
#include "widgets/app_navigator.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <utility>

class DesktopNavRail;
class QLabel;
class QStackedLayout;
class TitleBarButton;

// The signed-in desktop window: navigation rail, the list of the selected tab in the second
// column, and the chat pane of the open conversation under the window's own title bar.
class DesktopRootPage : public QWidget, public KeysHome
{
    Q_OBJECT
public:
    // The chat input while a conversation shows: every layer that closes gives the keys back
    // to it, whatever it was opened from.
    QWidget *keysHome() const override;
    bool keysGoHomeFirst() const override { return true; }

    explicit DesktopRootPage(QWidget *parent = nullptr);
    ~DesktopRootPage() override;

    int selectedTab() const { return m_tab; }
    void selectTab(int tab);
    std::optional<qint64> openConvId() const { return m_convId; }
    std::optional<qint64> openTargetId() const { return m_targetId; }
    bool openIsGroup() const { return m_isGroup; }
    void openConversation(qint64 convId, qint64 targetId, bool isGroup);

    DesktopNavRail *rail() const { return m_rail; }
    QWidget *secondColumnPage() const { return m_columnPage; }
    ChatDesktopPage *chatPage() const { return m_chatPage; }
    QLabel *placeholder() const { return m_placeholder; }
    TitleBarButton *minimizeButton() const { return m_min; }
    TitleBarButton *maximizeButton() const { return m_max; }
    TitleBarButton *thirdButton() const { return m_third; }

    // Ctrl+1/2/3 from anywhere in the application; the keys a click gave to no text field.
    bool eventFilter(QObject *obj, QEvent *e) override;

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void start();
    void installControllerCallbacks();
    void rebuildColumn();
    void rebuildChatPane();
    void closeConversation();
    void closeGroupIfGone();
    void onMinimize();
    void onThirdButton();
    void onTabClicked(int tab);
    void onChatsDoubleClicked();
    void refreshProfile();
    void refreshFromChatStore();
    bool sendClickedKeysHome(QWidget *w);

    int m_tab = 0;
    std::optional<qint64> m_convId;
    std::optional<qint64> m_targetId;
    bool m_isGroup = false;
    bool m_groupSeen = false; // the open group was in the group store
    bool m_started = false;
    std::optional<std::pair<bool, bool>> m_linkShown; // (connecting, connected) on the badge

    DesktopNavRail *m_rail = nullptr;
    QWidget *m_column = nullptr;
    QWidget *m_columnPage = nullptr;
    QWidget *m_columnStrip = nullptr;
    QWidget *m_paneBody = nullptr;
    QStackedLayout *m_paneStack = nullptr;
    QLabel *m_placeholder = nullptr;
    QPointer<ChatDesktopPage> m_chatPage;
    TitleBarButton *m_min = nullptr;
    TitleBarButton *m_max = nullptr;
    TitleBarButton *m_third = nullptr;
};
