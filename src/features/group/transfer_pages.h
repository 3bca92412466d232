#pragma once
// The owner's two pickers of the group management page: new administrators (at most five
// new picks in one request) and the member who becomes the owner. Both close with true
// after the server accepted; neither changes a local record (the group events do).
#include "utils/json.h"
#include "widgets/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QWidget>

class QLineEdit;

namespace mobile {

class BarActionButton;
class PickRows;

// Back is refused while the request runs (the page closes with its answer).
class TransferAdminPage : public QWidget, public BackGuard
{
    Q_OBJECT
public:
    static constexpr int kPickLimit = 5;

    // `members`: all member records of the group.
    TransferAdminPage(qint64 groupId, QList<Json> members, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    PickRows *list() const { return m_list; }
    BarActionButton *nextButton() const { return m_next; }
    const QList<qint64> &picks() const { return m_picks; }
    const QSet<qint64> &existingAdmins() const { return m_admins; }
    bool isSubmitting() const { return m_submitting; }
    bool allowUserBack() override { return !m_submitting; }

    // The name a row shows: "nickname", else "name", else "未知".
    static QString displayName(const Json &member);

    void toggle(qint64 id);
    void search(const QString &text);
    QCoro::Task<void> submit();

private:
    void initList();
    void showRows(const QList<Json> &members, bool sorted);
    void sync();

    qint64 m_groupId;
    QList<Json> m_members;
    QList<qint64> m_picks; // new picks, in the order picked
    QSet<qint64> m_admins;
    bool m_submitting = false;
    QLineEdit *m_search;
    PickRows *m_list;
    BarActionButton *m_next;
};

// Back is refused while the transfer is asked for or runs.
class TransferOwnerPage : public QWidget, public BackGuard
{
    Q_OBJECT
public:
    static constexpr int kRow = 56;

    // `members`: those other than the signed-in user and not deleted.
    TransferOwnerPage(qint64 groupId, QList<Json> members, QWidget *parent = nullptr);

    // The members offered, in order (the signed-in user left out).
    const QList<Json> &candidates() const { return m_candidates; }
    QList<QWidget *> rows() const { return m_rows; }
    bool isBusy() const { return m_busy; }
    bool allowUserBack() override { return !m_busy; }
    // Asks, then hands the group to the candidate at `index`; ignored while one runs.
    QCoro::Task<void> confirmTransfer(int index);

private:
    qint64 m_groupId;
    QList<Json> m_candidates;
    QList<QWidget *> m_rows;
    bool m_busy = false;
};

} // namespace mobile
