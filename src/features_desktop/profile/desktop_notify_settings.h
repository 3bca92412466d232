#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class ToggleSwitch;

// The "通知设置" popup of the profile menu: the master switch of desktop notices, the
// toast switch and the message-sound switch, written to the preferences as they change.
class DesktopNotifySettings
{
public:
    // Completes when the popup closes.
    static QCoro::Task<void> open(QWidget *context);
};

// One switch row: title, grey subtitle, switch at the right. A disabled row is greyed,
// its switch drawn at 55 % and deaf to clicks.
class NotifySettingTile : public QWidget
{
    Q_OBJECT
public:
    NotifySettingTile(const QString &title, const QString &subtitle, bool value, QWidget *parent = nullptr);
    ToggleSwitch *toggle() const { return m_switch; }
    void setActive(bool active);
    bool isActive() const { return m_active; }

signals:
    void toggled(bool newValue);

private:
    QLabel *m_title;
    QLabel *m_subtitle;
    ToggleSwitch *m_switch;
    bool m_active = true;
};

class DesktopNotifySettingsBody : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopNotifySettingsBody(QWidget *parent = nullptr);

    NotifySettingTile *masterTile() const { return m_master; }
    NotifySettingTile *bannerTile() const { return m_banner; }
    NotifySettingTile *soundTile() const { return m_sound; }

    void toggleNotify(bool value);
    void toggleBanner(bool value);
    void toggleSound(bool value);

private:
    void showValues();
    void toggleSub(bool &shown, const QString &key, bool value);

    bool m_notify = true;
    bool m_bannerOn = true;
    bool m_soundOn = true;
    NotifySettingTile *m_master;
    NotifySettingTile *m_banner;
    NotifySettingTile *m_sound;
};
