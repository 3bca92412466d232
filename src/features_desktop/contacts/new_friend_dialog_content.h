#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QVariant>
#include <QWidget>

class PopupRowList;
class QAbstractButton;

// The body of the new-friends popup: the friend requests the user received, with "拒绝"
// and "同意" for pending ones. Loads once when created and again, in place, after each
// answer. One answer at a time per request.
class NewFriendDialogContent : public QWidget
{
    Q_OBJECT
public:
    explicit NewFriendDialogContent(QWidget *parent = nullptr);

    // The popup "新的朋友" (520-620 x 520-700, with the back button) over `context`.
    static QCoro::Task<QVariant> showPopup(QWidget *context);

    PopupRowList *list() const { return m_list; }
    bool isLoading() const { return m_loading; }
    const QList<Json> &requests() const { return m_requests; }
    bool isBusy(qint64 requestId) const { return m_busy.contains(requestId); }
    // The buttons of a pending request's row (null when it has none).
    QAbstractButton *acceptButton(qint64 requestId) const;
    QAbstractButton *rejectButton(qint64 requestId) const;

    void accept(const Json &request) { handle(requestId(request), 1); }
    void reject(const Json &request) { handle(requestId(request), 2); }

    static qint64 requestId(const Json &request);
    static int requestStatus(const Json &request);

private:
    QCoro::Task<void> loadRequests(bool showLoading);
    QCoro::Task<void> handle(qint64 id, int status);
    void rebuild();
    void refreshRow(qint64 id);
    QWidget *buildRow(const Json &request);

    PopupRowList *m_list;
    bool m_loading = true;
    QList<Json> m_requests;
    QSet<qint64> m_busy;
    QHash<qint64, QWidget *> m_rowsById;
};
