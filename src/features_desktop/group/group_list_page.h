#pragma once
#include "utils/json.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class GroupListView;
class GroupTabBar;
class QLabel;

// The desktop groups page of the second column, under the search header: the tabs
// "我创建的群" (owned by the user) and "我加入的群" (all others), each a list sorted by
// name. A click selects the group and opens its chat.
class GroupListPage : public QWidget
{
    Q_OBJECT
public:
    using OpenGroup = std::function<void(qint64 groupId)>;
    explicit GroupListPage(OpenGroup onOpenGroup, QWidget *parent = nullptr);

    // The store's groups sorted by name as a row shows it (code units), split into owned and
    // joined: the records themselves, not copies (a name or notice may be megabytes).
    struct Partition
    {
        QList<const Json *> created;
        QList<const Json *> joined;
    };
    static Partition partition(const QList<const Json *> &groups, qint64 myUid);
    static qint64 groupIdOf(const Json &group);

    int currentTab() const { return m_tab; }
    void setCurrentTab(int tab);
    GroupTabBar *tabBar() const { return m_tabs; }
    GroupListView *list() const { return m_list; }
    QLabel *emptyLabel() const { return m_empty; }

private:
    void refresh();
    void openGroup(qint64 groupId);

    OpenGroup m_onOpenGroup;
    GroupTabBar *m_tabs;
    GroupListView *m_list;
    QLabel *m_empty;
    int m_tab = 0;
    std::optional<qint64> m_selected;
};

// The 40 px bar of the two tabs: the selected label and its 2.4 px indicator in green.
class GroupTabBar : public QWidget
{
    Q_OBJECT
public:
    explicit GroupTabBar(const QStringList &labels, QWidget *parent = nullptr);
    int current() const { return m_current; }
    void setCurrent(int index);
    QRect tabRect(int index) const;

signals:
    void tabClicked(int index);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QStringList m_labels;
    int m_current = 0;
    qreal m_indicator = 0; // position of the indicator in tabs, animated
    class QVariantAnimation *m_anim;
};
