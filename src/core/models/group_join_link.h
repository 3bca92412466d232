#pragma once
#include <QString>

// The invitation a group's QR code carries: "https://<web host>/joinGroup?groupId=<id>".
// The web host is the service's public site, the setting "server/webHost" (a host name,
// optionally with a port); without a usable setting, the host of the API origin.
class GroupJoinLink
{
public:
    static QString forGroup(qint64 groupId);
    static QString webHost();
    // The group id of a join link made by forGroup on any host; 0 when `text` is not one.
    static qint64 groupIdOf(const QString &text);

    static const char *const kSettingKey;
};
