#pragma once
#include "core/api/group_admin_api.h"

#include <QCoro/QCoroTask>
#include <QVariant>
#include <QWidget>
#include <functional>

class MobileAppBar;
class MobileTextField;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// What the name and notice pages share: the bar's green "保存", grey while a save runs,
// and the save itself (serversave: the user's back is refused until the server answered,
// and a failure is said): the page closes once the server accepted it.
class GroupEditPage : public QWidget
{
    Q_OBJECT
public:
    QPushButton *saveButton() const { return m_save; }
    bool isSaving() const { return m_saving; }

protected:
    GroupEditPage(qint64 groupId, const QString &current, QWidget *parent);
    // Puts "保存" on the bar; a click runs `onClick`.
    void addSaveButton(MobileAppBar *bar, std::function<void()> onClick);
    void setSaving(bool on);
    // Runs `update` (already sent) as the page's save, named `what`, with "保存" greyed; an
    // accepted update closes the page with `popResult`.
    QCoro::Task<void> submit(QCoro::Task<GroupAdminOutcome> update, QString what, QVariant popResult);

    qint64 m_groupId;
    QString m_current;
    QPushButton *m_save = nullptr;
    bool m_saving = false;
};

// 修改群聊名称: an empty field (the hint asks for the new name) of at most 20 characters.
// "保存" checks the trimmed name (empty, over 20 UTF-16 units, unchanged), sends
// "/group/update" {"groupId", "name"} and pops with the new name once accepted. Nothing is
// stored locally: the group store follows the server's event.
class EditGroupNamePage : public GroupEditPage
{
    Q_OBJECT
public:
    EditGroupNamePage(qint64 groupId, const QString &currentName, QWidget *parent = nullptr);

    static constexpr int kMaxLength = 20;

    MobileTextField *field() const { return m_field; }
    QCoro::Task<void> save();

protected:
    void showEvent(QShowEvent *e) override;

private:
    MobileTextField *m_field;
};

// 群公告: the notice in a field of at most 300 characters with a counter; with editing
// allowed "保存" sends "/group/update" {"groupId", "notice"} (an emptied notice too) and pops
// once accepted; without it the field only shows the notice.
class EditGroupNoticePage : public GroupEditPage
{
    Q_OBJECT
public:
    EditGroupNoticePage(qint64 groupId, const QString &notice, bool canEdit, QWidget *parent = nullptr);

    static constexpr int kMaxLength = 300;

    QPlainTextEdit *field() const { return m_field; }
    QLabel *counter() const { return m_counter; }
    QCoro::Task<void> save();

protected:
    void showEvent(QShowEvent *e) override;

private:
    QPlainTextEdit *m_field;
    QLabel *m_counter;
};
