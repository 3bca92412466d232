#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class MobileSearchBar;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

// The add-friend entry page: a box leading to the user search, "扫码二维码" and "我的二维码".
class AddFriendPage : public QWidget
{
    Q_OBJECT
public:
    explicit AddFriendPage(QWidget *parent = nullptr);
    QWidget *searchEntry() const { return m_search; }
    QWidget *scanRow() const { return m_scan; }
    QWidget *myCodeRow() const { return m_myCode; }

private:
    QWidget *m_search;
    QWidget *m_scan;
    QWidget *m_myCode;
};

// Searches the server's users by ID or phone number; a result opens its profile. Opened
// with a keyword (from the global search), it searches for it once after its first frame.
class AddFriendSearchPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxResults = 200;
    explicit AddFriendSearchPage(const QString &initialKeyword = QString(), QWidget *parent = nullptr);

    MobileSearchBar *searchBar() const { return m_bar; }
    bool isLoading() const { return m_loading; }
    bool isSearched() const { return m_searched; }
    const QList<Json> &results() const { return m_results; }
    // 0 progress, 1 results, 2 the "搜索：" row.
    int bodyIndex() const;
    QWidget *searchRow() const { return m_searchRow; }
    QWidget *resultsView() const { return m_resultsView; }
    // The user id a result opens: "id", else "userId", else 0.
    static qint64 resultId(const Json &record);

    QCoro::Task<void> search(QString text);

private:
    void onTextChanged();
    void showBody();
    void rebuildResults();

    MobileSearchBar *m_bar;
    QStackedWidget *m_stack;
    QWidget *m_resultsView;
    QVBoxLayout *m_resultsCol;
    QLabel *m_noResults;
    QWidget *m_searchRow;
    QLabel *m_searchText;
    QList<Json> m_results;
    bool m_loading = false;
    bool m_searched = false;
    quint64 m_query = 0; // the newest search started
};
