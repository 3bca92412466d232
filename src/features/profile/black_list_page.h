#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class SettingCell;

// 黑名单: the users this user blocked, in the server's order, each opening the user's
// profile page; "无" for none or a failed request. Every entry is shown; the rows are made
// a page at a time, the next page when the list is scrolled near its end.
class BlackListPage : public QWidget
{
    Q_OBJECT
public:
    explicit BlackListPage(QWidget *parent = nullptr);

    static constexpr int kPageRows = 100;

    bool isLoading() const { return m_loading; }
    const QList<Json> &users() const { return m_users; }
    QList<SettingCell *> rows() const;
    bool showsEmpty() const;

private:
    QCoro::Task<void> load();
    void rebuild();
    // Adds the next page of rows to the card.
    void addPage();
    void onScrolled(int value);

    bool m_loading = true;
    QList<Json> m_users;
    QStackedLayout *m_states;
    QWidget *m_spinnerPage;
    QWidget *m_emptyPage;
    QWidget *m_listPage;
    QVBoxLayout *m_listColumn;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_card = nullptr;
    QVBoxLayout *m_cardRows = nullptr;
    int m_shown = 0;
};
