#pragma once
#include "features/moments/moments_list_page.h"

#include <QCoro/QCoroTask>

// The friends' feed under the user's cover: pull to refresh, paging, likes, comments,
// deleting one's own moments, publishing (camera button), changing the cover (a tap on it),
// the unread-notices banner (it follows WSClient::momentsUnread, which returns to 0 when the
// notices page closes), and a tap on a user opens that user's moments.
class MomentsPage : public MomentsListPage
{
    Q_OBJECT
public:
    explicit MomentsPage(QWidget *parent = nullptr);

    QCoro::Task<void> openPublish();
    QCoro::Task<void> openNotices();

protected:
    void openUser(qint64 userId, const QString &name) override;

private:
    void refreshAuth();
};
