#pragma once
#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <memory>

class SettingCell;
class SwitchCell;

// 隐私设置: whether others may find this user by phone number or by ID (kept on the
// server), and the entries 黑名单 and 注销账号. A toggle shows at once and is sent with the
// shown value of the other switch; the updates go one at a time in the order of the taps
// (serversave: the user's back waits for them), and one the server refuses or that fails
// puts its switch back and says so.
class PrivacySettingPage : public QWidget
{
    Q_OBJECT
public:
    explicit PrivacySettingPage(QWidget *parent = nullptr);

    SwitchCell *phoneRow() const { return m_phoneRow; }
    SwitchCell *idRow() const { return m_idRow; }
    SettingCell *blackListRow() const { return m_blackList; }
    SettingCell *deleteAccountRow() const { return m_deleteAccount; }
    bool phoneSearch() const { return m_phone; }
    bool idSearch() const { return m_id; }
    // Updates sent or waiting.
    bool isUpdating() const { return m_sending; }

private:
    enum class Field { Phone, Id };
    struct Change {
        Field field;
        bool value;
    };
    QCoro::Task<void> load();
    void toggle(Field field, bool value);
    QCoro::Task<void> sendQueued();
    void refresh();

    SwitchCell *m_phoneRow = nullptr;
    SwitchCell *m_idRow = nullptr;
    SettingCell *m_blackList = nullptr;
    SettingCell *m_deleteAccount = nullptr;
    bool m_phone = true;
    bool m_id = true;
    bool m_touched = false; // a toggle came first: a late load does not overwrite it
    // Shared with the sending, which outlives a page left meanwhile.
    std::shared_ptr<QList<Change>> m_queue = std::make_shared<QList<Change>>();
    bool m_sending = false;
};
