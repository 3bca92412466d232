#pragma once

class QCoreApplication;

// The program speaks Chinese whatever the system's locale: Qt's default locale becomes
// Chinese (the names of file types, dates, sizes and month names that Qt formats), and Qt's
// own texts (standard dialog buttons, the text fields' context menu) load in Chinese from
// the translations Qt ships. False, with a log line, when those are not installed.
bool installChineseLocale(QCoreApplication *app);
