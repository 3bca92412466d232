/*
 * Gathers appended pieces in memory and passes them to a QSaveFile, whose commit() puts the
 * finished file in place. A Writer needs open() first, then its append() calls, then commit(). A
 * failure sets m_failed, after which append() and flush() refuse, so write() can ignore what
 * append() returns and hear of it from commit().
 */
#include "utils/private_file.h"

#include "utils/blocking.h"

namespace privatefile {

namespace {
constexpr qsizetype kBufferBytes = 1 << 20;
}

bool Writer::fail(const QString &text, QString *error)
{
    if (error)
        *error = text;
    m_failed = true;
    m_file.cancelWriting();
    return false;
}

bool Writer::open(QString *error)
{
    if (!m_file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("无法写入文件: ") + m_file.errorString(), error);
    // The temporary file starts with the umask's mode: restrict it before any byte is written.
    if (!m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(QStringLiteral("无法设置文件权限"), error);
    m_buffer.reserve(kBufferBytes);
    return true;
}

bool Writer::flush()
{
    if (m_failed)
        return false;
    if (!m_buffer.isEmpty() && m_file.write(m_buffer) != m_buffer.size())
        m_failed = true;
    // Unlike clear(), this keeps the reserved capacity for the next pieces.
    m_buffer.resize(0);
    return !m_failed;
}

bool Writer::append(const char *data, qsizetype size)
{
    if (m_failed)
        return false;
    // Flushing first keeps the bytes in order: a piece of 1 MiB or more skips the buffer below, so
    // whatever was gathered earlier must already be in the file.
    if (m_buffer.size() + size > kBufferBytes && !flush())
        return false;
    if (size < kBufferBytes)
        m_buffer.append(data, size);
    else if (m_file.write(data, size) != size)
        m_failed = true;
    return !m_failed;
}

bool Writer::commit(QString *error)
{
    if (!flush())
        return fail(QStringLiteral("写入失败: ") + m_file.errorString(), error);
    if (!m_file.commit())
        return fail(QStringLiteral("保存失败: ") + m_file.errorString(), error);
    return true;
}

bool write(const QString &path, const QByteArray &bytes, QString *error)
{
    blocking::declareIfOver(blocking::Kind::File, "a file write", bytes.size());
    Writer file(path);
    if (!file.open(error))
        return false;
    file.append(bytes);
    return file.commit(error);
}

} // namespace privatefile
