#pragma once
#include <QString>
#include <memory>

class QSettings;

// Which interface this process shows. main() selects it from "--mobile" before anything
// reads a setting, a folder or the keychain. The mobile interface runs as its own
// application ("jixun-mobile": its own preferences file, data folders, keychain entry and
// single-instance name), so a desktop and a mobile window can run side by side as two
// users; both read the server/, update/ and sticker/ keys of the desktop's configuration file.
class AppProfile
{
public:
    enum class Ui { Desktop, Mobile };

    static void select(Ui ui);
    static Ui ui();
    static bool isMobile() { return ui() == Ui::Mobile; }

    // The configuration file holding the server/, update/ and sticker/ keys.
    static std::unique_ptr<QSettings> sharedConfig();
    // True for a key of those groups, which belong to the configuration, not to the user.
    static bool isSharedConfigKey(const QString &key);
    // Removes every key of the user's preferences (session, notification switches, last
    // sign-in, device id, ...) and keeps the shared configuration keys where the two live in
    // one file (the desktop). False when the file could not be written.
    static bool clearUserPreferences();
    // The single-instance name of the selected interface.
    static QString instanceName();

    static constexpr const char *kDesktopAppName = "jixun";
    static constexpr const char *kMobileAppName = "jixun-mobile";
};
