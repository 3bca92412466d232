#include "utils/private_file.h"

#include <QSaveFile>

namespace privatefile {

bool write(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    const auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("无法写入文件: ") + file.errorString());
    // The temporary file starts with the umask's mode: restrict it before any byte is written.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(QStringLiteral("无法设置文件权限"));
    if (file.write(bytes) != bytes.size())
        return fail(QStringLiteral("写入失败: ") + file.errorString());
    if (!file.commit())
        return fail(QStringLiteral("保存失败: ") + file.errorString());
    return true;
}

} // namespace privatefile
