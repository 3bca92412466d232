#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class PcBusyButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The body of "修改群聊名称": one field of at most 20 user-perceived characters with its
// counter. "保存" (in the title bar) sends the trimmed name once it differs from the name
// at opening.
class EditGroupNameBodyPC : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxName = 20;

    EditGroupNameBodyPC(qint64 groupId, const QString &name, PcBusyButton *saveButton, QWidget *parent = nullptr);

    QString newName() const;
    bool valid() const;
    bool changed() const;
    bool canSave() const;
    bool isSaving() const { return m_saving; }
    QLineEdit *field() const { return m_field; }
    QLabel *counter() const { return m_counter; }
    // The card's border and the counter are red past 20 characters.
    bool isOverLimit() const;
    // Sends the name; the popup closes with it when the server accepts.
    QCoro::Task<void> save();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void sync();

    qint64 m_groupId;
    QString m_original;
    bool m_saving = false;
    QWidget *m_card;
    QLineEdit *m_field;
    QLabel *m_counter;
    PcBusyButton *m_save;
};

// The body of "群公告": the notice in a multi-line field of at most 300 characters, editable
// by managers; "保存" sends the trimmed text once it differs (an emptied notice included).
class EditGroupNoticeBodyPC : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxNotice = 300;

    EditGroupNoticeBodyPC(qint64 groupId, bool mayEdit, const QString &notice, PcBusyButton *saveButton,
                          QWidget *parent = nullptr);

    bool changed() const;
    bool canSave() const;
    bool isSaving() const { return m_saving; }
    QPlainTextEdit *field() const { return m_field; }
    QLabel *counter() const { return m_counter; }
    QCoro::Task<void> save();

private:
    void sync();

    qint64 m_groupId;
    bool m_mayEdit;
    QString m_original;
    bool m_saving = false;
    QPlainTextEdit *m_field;
    QLabel *m_counter;
    PcBusyButton *m_save;
};

class EditGroupNamePopupPC
{
public:
    // The new name after a successful save, else nothing.
    static QCoro::Task<std::optional<QString>> show(QWidget *context, qint64 groupId, QString name);
};

class EditGroupNoticePopupPC
{
public:
    // True after a successful save.
    static QCoro::Task<bool> show(QWidget *context, qint64 groupId, bool mayEdit, QString notice);
};
