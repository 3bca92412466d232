#pragma once
#include <QByteArray>
#include <QSaveFile>
#include <QString>

namespace privatefile {

// Writes `bytes` to `path` atomically (a new file replaces the old one only when complete),
// readable by the owner alone (0600). On failure `error` gets a text without the path.
bool write(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// The same for a file written in pieces (an export of any size): nothing replaces the old
// file until commit(), and a writer destroyed before that leaves it as it was. Pieces are
// gathered in a buffer of its own, so many small appends cost few system calls.
class Writer
{
public:
    explicit Writer(const QString &path) : m_file(path) {}
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    bool open(QString *error = nullptr);
    // False once a write has failed (later appends are dropped; commit() fails).
    bool append(const char *data, qsizetype size);
    bool append(const QByteArray &bytes) { return append(bytes.constData(), bytes.size()); }
    bool append(char c) { return append(&c, 1); }
    bool commit(QString *error = nullptr);

private:
    bool flush();
    bool fail(const QString &text, QString *error);

    QSaveFile m_file;
    QByteArray m_buffer;
    bool m_failed = false;
};

} // namespace privatefile
