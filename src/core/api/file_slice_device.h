#pragma once
#include <QFile>
#include <QIODevice>

// A read-only window onto `length` bytes of a file from `offset`: lets an upload stream
// one part of a large file without holding the part in memory. Opening fails when the
// file is shorter than the window.
class FileSliceDevice : public QIODevice
{
public:
    FileSliceDevice(const QString &path, qint64 offset, qint64 length, QObject *parent = nullptr);

    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile m_file;
    qint64 m_offset;
    qint64 m_length;
};
