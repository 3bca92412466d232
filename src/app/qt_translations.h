#pragma once

class QCoreApplication;

// Loads Qt's own texts in Chinese (standard dialog buttons, the text fields' context menu),
// from the translations Qt ships. False, with a log line, when they are not installed.
bool installQtTranslations(QCoreApplication *app);
