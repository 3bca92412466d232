#pragma once
#include "features_desktop/root/global_search.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QLineEdit;
class QTimer;
class QToolButton;

// The strip at the top of the second column: the global search over the locally held friends
// and groups, and the "+" menu of the create-group, add-friend and my-QR dialogs.
class DesktopSecondColumnHeader : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopSecondColumnHeader(QWidget *parent = nullptr);
    ~DesktopSecondColumnHeader() override;

    QLineEdit *field() const { return m_field; }
    QToolButton *clearButton() const { return m_clear; }
    QToolButton *plusButton() const { return m_plus; }
    SearchPanel *panel() const { return m_panel; }
    // A search is due (the debounce runs): the panel will open or change.
    bool isSearchPending() const;
    QWidget *menu() const { return m_menu; }

    // The records searched: the friend and group stores' unless replaced (tests; null restores).
    using RecordSource = std::function<std::vector<Json>()>;
    static void setRecordSources(RecordSource friends, RecordSource groups);

    void showSearch(const QString &query);
    void hideSearch();
    void clearSearch();
    void showPlusMenu();
    void hideMenu();

    static constexpr int kDebounceMs = 120;

protected:
    bool eventFilter(QObject *obj, QEvent *e) override;

private:
    void onSearchChanged();
    QCoro::Task<void> rebuildIndexInBackground();
    void moveHover(int delta);
    void openHit(int index);
    void openDialog(int item);

    QLineEdit *m_field = nullptr;
    QToolButton *m_clear = nullptr;
    QToolButton *m_plus = nullptr;
    QWidget *m_box = nullptr;
    QTimer *m_debounce = nullptr;
    QPointer<SearchPanel> m_panel;
    SearchIndex m_index;
    bool m_indexStale = true;
    // The user is acting in the field (a key or a press since it got the focus): only then
    // does a caret or selection change search (the select-all of a focus that arrives by
    // itself brings back no earlier results).
    bool m_userInField = false;
    quint64 m_indexGeneration = 0;
    QTimer *m_rebuild = nullptr;
    QPointer<QWidget> m_menu;
};
