#pragma once
#include <QString>

// The application's version information: "name+build" in the application version
// (e.g. "1.0.0+12"); the build number alone is the text after "+".
namespace appversion {

QString versionName();
// The build number text, "" when the version carries none.
QString buildNumber();
// The build number as an integer, 1 when it is not a number.
qint64 buildNumberInt();

} // namespace appversion
