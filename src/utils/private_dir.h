#pragma once
#include <QString>

namespace privatedir {

// The application's own temporary folder (voice clips, pasted images): under the user's
// cache location, mode 0700, never a shared /tmp name. Created on first use; "" when
// it cannot be made private.
QString temporary();

// Creates `path` (and parents) and restricts it to the owner; false when the folder
// cannot be made, is a symbolic link or belongs to someone else.
bool ensure(const QString &path);

} // namespace privatedir
