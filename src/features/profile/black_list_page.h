#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class QStackedLayout;
class QVBoxLayout;
class SettingCell;

// 黑名单: the users this user blocked, in the server's order (at most 300), each opening
// the user's profile page; "无" for none or a failed request.
class BlackListPage : public QWidget
{
    Q_OBJECT
public:
    explicit BlackListPage(QWidget *parent = nullptr);

    static constexpr int kMaxRows = 300;

    bool isLoading() const { return m_loading; }
    const QList<Json> &users() const { return m_users; }
    QList<SettingCell *> rows() const;
    bool showsEmpty() const;

private:
    QCoro::Task<void> load();
    void rebuild();

    bool m_loading = true;
    QList<Json> m_users;
    QStackedLayout *m_states;
    QWidget *m_spinnerPage;
    QWidget *m_emptyPage;
    QWidget *m_listPage;
    QVBoxLayout *m_listColumn;
    QWidget *m_card = nullptr;
};
