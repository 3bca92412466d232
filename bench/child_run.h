#pragma once
// Runs this benchmark again as a child process in another mode and reads back its figures:
// the child prints one line "RESULT <mode> key=value ...". Each view measured in a process
// of its own pays its own first-use costs (and its freed memory flatters nobody).
#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <cstdio>
#include <optional>

namespace benchutil {

// The parent run (no mode) gets a private home, which its children share (and so its
// database); children keep the one they were started with. Call before QApplication.
inline std::unique_ptr<QTemporaryDir> privateHomeFor(const QString &mode)
{
    if (!mode.isEmpty())
        return nullptr;
    auto home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home->path().toUtf8());
    qputenv("XDG_DATA_HOME", (home->path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home->path() + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home->path() + "/cache").toUtf8());
    return home;
}

inline std::optional<QHash<QString, double>> child(const QString &mode)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {mode});
    if (!p.waitForFinished(30 * 60 * 1000))
        return std::nullopt;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    std::printf("%s", qPrintable(out));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^RESULT \\w+ (.*)$"),
                                                         QRegularExpression::MultilineOption)
                                          .match(out);
    if (!m.hasMatch())
        return std::nullopt;
    QHash<QString, double> values;
    for (const QString &pair : m.captured(1).split(u' ', Qt::SkipEmptyParts))
        values.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1).toDouble());
    return values;
}

} // namespace benchutil
