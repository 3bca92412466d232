#pragma once
// The user's notification switches in the preferences; a missing key reads as on.
#include <QString>

namespace notifysettings {

inline const QString kNotifyEnabled = QStringLiteral("notifyEnabled");   // master switch
inline const QString kBannerEnabled = QStringLiteral("bannerEnabled");   // toasts
inline const QString kSoundEnabled = QStringLiteral("soundEnabled");     // message sound
inline const QString kVibrateEnabled = QStringLiteral("vibrateEnabled"); // phones only

bool read(const QString &key);
// Writes and flushes one switch; false when the preferences could not be stored.
bool write(const QString &key, bool value);

} // namespace notifysettings
