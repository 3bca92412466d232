#pragma once
// Which dropped files the desktop chat may send: 24 extensions, each with a size limit.
#include <QString>
#include <optional>

class FileSendGuard
{
public:
    FileSendGuard() = delete;

    // Nothing when the file may be sent, else the text to show.
    static std::optional<QString> check(const QString &file);
    // The lower-cased text from the file name's last "." on, dot included; "" when the name
    // has no dot (a dot in a folder name does not count).
    static QString extOf(const QString &path);
    // The largest size for an extension (with its dot), or nothing when not allowed.
    static std::optional<qint64> limitOf(const QString &ext);
};
