/*
 * Shows four notification switches: a master one on its own card and three details on a second
 * card. m_values is what the page goes by: load() fills it from the stored settings, toggle()
 * changes one entry, and refresh() copies it to the rows and shows or hides the details card. A
 * change reaches the screen first and the storage second.
 */
#include "features/profile/notification_setting_page.h"

#include "core/notify/notify_settings.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/mobile_settings.h"
#include "widgets/rounded_panel.h"
#include "widgets/switch_cell.h"
#include "widgets/theme.h"

#include <QVBoxLayout>

namespace {
// Built on the first call and shared from then on; the defaults and load() both walk this list, so
// a new setting has to be added here as well as given a row.
const QStringList &allKeys()
{
    static const QStringList keys{notifysettings::kNotifyEnabled, notifysettings::kSoundEnabled,
                                  notifysettings::kVibrateEnabled, notifysettings::kBannerEnabled};
    return keys;
}
} // namespace

NotificationSettingPage::NotificationSettingPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("NotificationSettingPage"));
    QVBoxLayout *list = mobilesettings::pageColumn(this, new MobileAppBar(QStringLiteral("消息通知")));
    QWidget *body = list->parentWidget();

    for (const QString &key : allKeys())
        m_values.insert(key, true); // on until read
    const auto addRow = [this](QWidget *card, QVBoxLayout *rows, const QString &key, const QString &title) {
        // The key is captured by value: the callback runs long after the constructor, when a
        // reference to the parameter would dangle.
        SwitchCell *row = mobilesettings::switchRow(title, true, [this, key](bool on) { toggle(key, on); }, card);
        // Named after its setting, so a row can be found by key with findChild() too.
        row->setObjectName(key);
        m_rows.insert(key, row);
        rows->addWidget(row);
    };
    QVBoxLayout *rows = nullptr;
    auto *master = mobilesettings::card(body, &rows);
    addRow(master, rows, notifysettings::kNotifyEnabled, QStringLiteral("消息通知"));
    list->addWidget(master);

    auto *details = mobilesettings::card(body, &rows);
    addRow(details, rows, notifysettings::kSoundEnabled, QStringLiteral("声音"));
    rows->addWidget(mobilesettings::divider(details, 16, 16));
    addRow(details, rows, notifysettings::kVibrateEnabled, QStringLiteral("震动"));
    rows->addWidget(mobilesettings::divider(details, 16, 16));
    addRow(details, rows, notifysettings::kBannerEnabled, QStringLiteral("消息横幅"));
    m_details = details;
    list->addWidget(details);
    list->addStretch(1);
    // Has to come last: load() ends in refresh(), which uses m_rows and m_details.
    load();
}

// Null for a key without a row.
SwitchCell *NotificationSettingPage::row(const QString &key) const { return m_rows.value(key); }
bool NotificationSettingPage::value(const QString &key) const { return m_values.value(key, true); }
// Asks for the explicit hidden state and not isVisible(), which would be false for as long as the
// page itself is not on screen.
bool NotificationSettingPage::detailsShown() const { return !m_details->isHidden(); }

void NotificationSettingPage::load()
{
    // All values are read before the single refresh(), so the details card is judged by the stored
    // master value and not by the default.
    for (const QString &key : allKeys())
        m_values.insert(key, notifysettings::read(key));
    refresh();
}

void NotificationSettingPage::toggle(const QString &key, bool value)
{
    m_values.insert(key, value);
    refresh();
    // Not reported when it fails: the switch shows what the user chose.
    notifysettings::write(key, value);
}

// Sets every row from m_values, whichever key changed, so rows and values cannot drift apart.
void NotificationSettingPage::refresh()
{
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        it.value()->setValue(m_values.value(it.key(), true));
    // Only the card is hidden; the three detail values stay as they are. With sound off, switching
    // the master off and on again brings the sound row back still off.
    m_details->setHidden(!m_values.value(notifysettings::kNotifyEnabled, true));
}
