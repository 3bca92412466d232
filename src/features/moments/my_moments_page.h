#pragma once
#include "features/moments/moments_list_page.h"

#include <QCoro/QCoroTask>
#include <QList>

// One user's moments under the same collapsing header as the feed, in two forms:
// - mine(): the signed-in user's own page ("我的动态"): a tap on the cover changes it, the
//   bell opens the notices, the empty state offers "去发一条";
// - ofFriend(): anyone's page ("好友的动态", also for the signed-in user when opened from
//   the feed): no bell, no "去发一条", a cover that takes no taps.
// Both start with the opening page's records of that user (the same records, so a like made
// here shows there too) until the first page of "/moments/user/{id}" replaces them.
class MyMomentsPage : public MomentsListPage
{
    Q_OBJECT
public:
    // The friend form (as ofFriend()).
    MyMomentsPage(qint64 uid, QString nickname, QString avatar, QList<MomentRef> initial = {}, QWidget *parent = nullptr);

    // The signed-in user's own page, from AuthStore, with the moments already loaded.
    static MyMomentsPage *mine(QList<MomentRef> initial = {});
    // Another user's page (the friend detail page opens it with an empty list).
    static MyMomentsPage *ofFriend(qint64 uid, QString nickname, QString avatar, QList<MomentRef> initial = {});

    qint64 uid() const { return m_uid; }
    bool isMine() const { return m_mine; }
    QString nickname() const { return m_nickname; }

    QCoro::Task<void> openPublish();
    QCoro::Task<void> openNotify();

protected:
    void showEvent(QShowEvent *e) override;

private:
    MyMomentsPage(bool mine, qint64 uid, QString nickname, QString avatar, QList<MomentRef> initial, QWidget *parent);

    qint64 m_uid;
    QString m_nickname;
    QString m_avatar;
    bool m_mine;
    bool m_started = false;
};
