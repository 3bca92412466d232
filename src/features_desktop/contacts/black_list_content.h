#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QVariant>
#include <QWidget>
#include <optional>

class PopupRowList;

// The body of the block-list popup: the users the signed-in user blocked, each with
// "解除拉黑". An unblock takes the row away at once and puts it back in place when the
// server refuses or cannot be reached.
class BlackListContent : public QWidget
{
    Q_OBJECT
public:
    explicit BlackListContent(QWidget *parent = nullptr);

    // The popup "黑名单" (520-620 x 420-600, with the back button) over `context`.
    static QCoro::Task<QVariant> showPopup(QWidget *context);

    PopupRowList *list() const { return m_list; }
    bool isLoading() const { return m_loading; }
    const QList<Json> &users() const { return m_users; }

    // The trimmed remark, else the trimmed nickname, else "未知用户".
    static QString nameOf(const Json &user);
    static std::optional<qint64> userIdOf(const Json &user);

    void confirmUnblock(const Json &user) { unblock(user); }

private:
    QCoro::Task<void> load(bool showLoading);
    QCoro::Task<void> unblock(Json user);
    void rebuild();
    QWidget *buildItem(const Json &user);

    PopupRowList *m_list;
    bool m_loading = true;
    QList<Json> m_users;
    QSet<qint64> m_busy;
};
