#pragma once
#include <QHash>
#include <QWidget>

class SwitchCell;

// 消息通知: the master switch and, while it is on, 声音, 震动 and 消息横幅. Each tap writes
// its preference key at once (an absent key reads as on); the master switch off only hides
// the other three, whose stored values stay.
class NotificationSettingPage : public QWidget
{
    Q_OBJECT
public:
    explicit NotificationSettingPage(QWidget *parent = nullptr);

    // The row of a preference key ("notifyEnabled", "soundEnabled", "vibrateEnabled",
    // "bannerEnabled").
    SwitchCell *row(const QString &key) const;
    bool value(const QString &key) const;
    // Whether the card of the three sub-switches shows.
    bool detailsShown() const;

private:
    void load();
    void toggle(const QString &key, bool value);
    void refresh();

    QWidget *m_details = nullptr;
    QHash<QString, SwitchCell *> m_rows;
    QHash<QString, bool> m_values;
};
