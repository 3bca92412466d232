#pragma once
// Runs this benchmark again as a child process in another mode and reads back its figures:
// the child prints one line "RESULT <mode> key=value ...". Each view measured in a process
// of its own pays its own first-use costs (and its freed memory flatters nobody).
#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <cstdio>
#include <optional>

namespace benchutil {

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
