#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QWidget>

class GroupMemberRows;

// One person the add or remove popup offers.
struct MemberCandidate {
    qint64 id = 0;
    QString name;
    QString avatar;
    QString letter;
};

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
    // Letters A–Z in order, then "#".
    const QStringList &letters() const { return m_letters; }
    const QMap<QString, QList<MemberCandidate>> &sections() const { return m_sections; }
    // Every candidate in display order.
    QList<MemberCandidate> candidates() const;
    const QList<qint64> &picks() const { return m_picks; }

    // Reads the friends and the members once; a failure keeps the sections as they were.
    QCoro::Task<void> load();
    // Ignored while submitting.
    void toggle(qint64 id);
    // One request for the picks; true when the server accepted it (toasts shown on `context`).
    QCoro::Task<bool> submit(QWidget *context);

    // Index letter of a candidate's name: the first character of its pinyin, upper-cased,
    // when it is A–Z, else "#".
    static QString letterOf(const QString &name);
    // Candidates by letter, each section sorted by upper-cased pinyin, "#" last.
    static QMap<QString, QList<MemberCandidate>> group(QList<MemberCandidate> list, QStringList *letters);

signals:
    void changed();

private:
    qint64 m_groupId;
    QString m_mode;
    QMap<QString, QList<MemberCandidate>> m_sections;
    QStringList m_letters;
    QList<qint64> m_picks;
    bool m_loading = false;
    bool m_submitting = false;
};

class MemberManageBody;

class GroupMemberManagePopup
{
public:
    // Loads the candidates, then shows "添加成员" or "移除成员"; true after a successful submit.
    static QCoro::Task<bool> show(QWidget *context, qint64 groupId, QString mode);
};

// The body of "成员": every member with the role at the right; a click opens the friend card.
class GroupMemberListBody : public QWidget
{
    Q_OBJECT
public:
    explicit GroupMemberListBody(QList<Json> members, QWidget *parent = nullptr);
    GroupMemberRows *rows() const { return m_rows; }
    const QList<Json> &members() const { return m_members; }
    // "remark", else "nickname", else "name", else "未知".
    static QString nameOf(const Json &member);
    void openDetail(int index);

private:
    QList<Json> m_members;
    GroupMemberRows *m_rows;
};

class GroupMemberPopup
{
public:
    // Completes when the popup closes.
    static QCoro::Task<void> show(QWidget *context, QList<Json> members);
};
