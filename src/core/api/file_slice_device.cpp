#include "core/api/file_slice_device.h"

FileSliceDevice::FileSliceDevice(const QString &path, qint64 offset, qint64 length, QObject *parent)
    : QIODevice(parent), m_file(path), m_offset(offset), m_length(length)
{
}

bool FileSliceDevice::open(OpenMode mode)
{
    if ((mode & WriteOnly) || m_offset < 0 || m_length < 0)
        return false;
    // Unbuffered: the reader above keeps its own buffer, a second copy would only cost.
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    if (m_file.size() < m_offset + m_length) {
        m_file.close();
        return false;
    }
    return QIODevice::open(ReadOnly | Unbuffered);
}

void FileSliceDevice::close()
{
    m_file.close();
    QIODevice::close();
}

qint64 FileSliceDevice::readData(char *data, qint64 maxSize)
{
    const qint64 left = m_length - pos();
    if (left <= 0)
        return 0;
    // The network stack reads in small steps, mostly one after the other: seek only when
    // the window was repositioned (a retry or a reset), not once per step.
    const qint64 at = m_offset + pos();
    if (m_file.pos() != at && !m_file.seek(at))
        return -1;
    return m_file.read(data, std::min(maxSize, left));
}
