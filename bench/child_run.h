#pragma once
// Runs this benchmark again as a child process in another mode and reads back its figures:
// the child prints one line "RESULT <mode> key=value ...". Each view measured in a process
// of its own pays its own first-use costs (and its freed memory flatters nobody).
#include "bench_env.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <optional>

namespace benchutil {

// The parent (no mode) makes a private home that its children inherit, so they share its
// database; every process runs offscreen. Call before the application object exists.
inline std::unique_ptr<QTemporaryDir> homeForRuns(const QString &mode)
{
    std::unique_ptr<QTemporaryDir> home;
    if (mode.isEmpty()) {
        home = std::make_unique<QTemporaryDir>();
        isolateHome(*home);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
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
