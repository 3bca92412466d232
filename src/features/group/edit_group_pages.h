#pragma once
#include "widgets/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class MobileTextField;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// 修改群聊名称: an empty field (the hint asks for the new name) of at most 20 characters.
// "保存" checks the trimmed name (empty, over 20 UTF-16 units, unchanged), sends
// "/group/update" {"groupId", "name"} and pops with the new name once accepted. Nothing is
// stored locally: the group store follows the server's event.
class EditGroupNamePage : public QWidget
{
    Q_OBJECT
public:
    EditGroupNamePage(qint64 groupId, const QString &currentName, QWidget *parent = nullptr);

    static constexpr int kMaxLength = 20;

    MobileTextField *field() const { return m_field; }
    QPushButton *saveButton() const { return m_save; }
    bool isSaving() const { return m_saving; }
    QCoro::Task<void> save();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void setSaving(bool on);

    qint64 m_groupId;
    QString m_current;
    MobileTextField *m_field;
    QPushButton *m_save;
    bool m_saving = false;
};

// 群公告: the notice in a field of at most 300 characters with a counter; with editing
// allowed "保存" sends "/group/update" {"groupId", "notice"} (an emptied notice too) and pops
// once accepted; without it the field only shows the notice.
class EditGroupNoticePage : public QWidget
{
    Q_OBJECT
public:
    EditGroupNoticePage(qint64 groupId, const QString &notice, bool canEdit, QWidget *parent = nullptr);

    static constexpr int kMaxLength = 300;

    QPlainTextEdit *field() const { return m_field; }
    QPushButton *saveButton() const { return m_save; }
    QLabel *counter() const { return m_counter; }
    bool isSaving() const { return m_saving; }
    QCoro::Task<void> save();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void setSaving(bool on);

    qint64 m_groupId;
    QString m_current;
    QPlainTextEdit *m_field;
    QPushButton *m_save = nullptr;
    QLabel *m_counter;
    bool m_saving = false;
};
