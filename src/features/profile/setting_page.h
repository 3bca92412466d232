#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>

class SettingCell;

// 通用设置: clear the local chat history (after a confirmation; conversations stay), clear
// the image cache, back the history up to the server and restore the latest backup (one
// backup or restore at a time; a successful restore closes the page).
class SettingPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingPage(QWidget *parent = nullptr);

    SettingCell *row(const QString &title) const;

    QCoro::Task<void> clearChatHistory();
    QCoro::Task<void> clearCache();
    QCoro::Task<void> backup();
    QCoro::Task<void> restore();

private:
    // True when a backup or restore already runs (and says which).
    bool busyWithBackup();
};
