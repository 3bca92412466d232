#pragma once
#include "features_desktop/root/friend_picker_list.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

// The state of "添加成员" (mode "add": friends who are not members yet) and "移除成员"
// (mode "delete": members other than the owner): candidates by index letter, the picks in
// the order picked, and the one request of "完成".
class MemberManageController : public QObject
{
    Q_OBJECT
public:
    MemberManageController(qint64 groupId, QString mode, QObject *parent = nullptr);

    qint64 groupId() const { return m_groupId; }
    bool isAddMode() const { return m_mode == QLatin1String("add"); }
    bool isLoading() const { return m_loading; }
    bool isSubmitting() const { return m_submitting; }
    bool canSubmit() const { return !m_picks.isEmpty(); }
    // Candidates by index letter (A–Z, then "#"), each letter by upper-cased pinyin.
    const QVector<FriendPickerList::Entry> &candidates() const { return m_candidates; }
    QStringList letters() const;
    const QList<qint64> &picks() const { return m_picks; }

    // Reads the friends and the members once; a failure keeps the candidates as they were.
    QCoro::Task<void> load();
    // Ignored while submitting.
    void toggle(qint64 id);
    // One request for the picks; true when the server accepted it (toasts shown on `context`).
    QCoro::Task<bool> submit(QWidget *context);

    // Index letters and order of `list` as the popup shows them.
    static QVector<FriendPickerList::Entry> arrange(QVector<FriendPickerList::Entry> list);

signals:
    void changed();

private:
    qint64 m_groupId;
    QString m_mode;
    QVector<FriendPickerList::Entry> m_candidates;
    QList<qint64> m_picks;
    bool m_loading = false;
    bool m_loadAgain = false;
    bool m_submitting = false;
};
