#pragma once
#include <QString>

// The installation's stable device id, sent with every sign-in. Kept both in the
// preferences ("device_id") and in "device_id.txt" of the application-support folder,
// so it survives the loss of either one.
class DeviceInfo
{
public:
    static QString getDeviceId();
    // The platform text sent with sign-ins.
    static QString platform() { return QStringLiteral("pc"); }

    static QString deviceIdFilePath();
    // Forgets the in-memory copy (tests simulate a restart with it).
    static void resetCache();
};
