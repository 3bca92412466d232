#pragma once
#include <QString>

// Why a restore of the chat history ended without restoring, in the words the user is told.
enum class RestoreFailure {
    None,      // restored
    Busy,      // another backup or restore is running
    NoBackup,  // the server holds no backup
    Network,   // the server or the download could not be reached
    BadFile,   // the backup is not one this client can read (or too large)
    Storage,   // the local database or folder refused the write (a full disk, say)
    SignedOut, // the user who asked signed out meanwhile: nobody to tell
};

// "恢复成功", "恢复失败：网络错误" and so on; empty for SignedOut.
QString restoreOutcomeText(RestoreFailure failure);
