#pragma once
#include "utils/json.h"
#include "widgets/placeholder_page.h"

#include <QList>

// One user's moments. (Its feed and cover come with the moments pages.)
class MyMomentsPage : public PlaceholderPage
{
    Q_OBJECT
public:
    MyMomentsPage(qint64 uid, QString nickname, QString avatar, QList<Json> initial, QWidget *parent = nullptr);

    // The signed-in user's own page, from AuthStore, with the moments already loaded.
    static MyMomentsPage *mine(QList<Json> initial = {});

    qint64 uid() const { return m_uid; }

private:
    qint64 m_uid;
    QString m_nickname;
    QString m_avatar;
    QList<Json> m_moments;
};
