/*
 * Runs an external signature checker on an installer and accepts the file only if the tool
 * succeeds and the signers it reports carry the configured publisher. verify() drives the process
 * without blocking the event loop, signerSubjects() pulls the signers out of the printed report,
 * and subjectNames() compares each with the setting. Each failed step ends with a message for the
 * user; only the end of verify() returns nothing, which means accepted.
 */
#include "core/update/installer_verifier.h"

#include "core/app/app_profile.h"

#include <QCoro/QCoroProcess>
#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

const QString InstallerVerifier::kTrustedCertificateKey = QStringLiteral("update/trustedCertificate");
const QString InstallerVerifier::kPublisherKey = QStringLiteral("update/publisher");

InstallerVerifier::Config InstallerVerifier::fromSettings()
{
    const auto s = AppProfile::sharedConfig();
    Config c;
    c.trustedCertificate = s->value(kTrustedCertificateKey).toString();
    // Trimmed, so a publisher of blanks counts as missing and verify() refuses.
    c.publisher = s->value(kPublisherKey).toString().trimmed();
    return c;
}

QStringList InstallerVerifier::signerSubjects(const QString &report)
{
    QStringList subjects;
    bool inSigner = false;
    for (const QString &raw : report.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("Signer's certificate:"))) {
            inSigner = true;
        } else if (inSigner && line.startsWith(QLatin1String("Subject:"))) {
            // Skips the 8 characters of "Subject:". Clearing the flag afterwards takes one subject
            // per signer heading, so the subjects of other certificates listed later are not
            // mistaken for signers.
            subjects.append(line.mid(8).trimmed());
            inSigner = false;
        }
    }
    return subjects;
}

bool InstallerVerifier::subjectNames(const QString &subject, const QString &publisher)
{
    if (publisher.isEmpty())
        return false;
    // A setting that starts with "/" is a whole subject and must match character for character,
    // attribute order included.
    if (publisher.startsWith(u'/'))
        return subject == publisher;
    // One common name only: a second "/CN=" could be smuggled inside another attribute.
    static const QRegularExpression cn(QStringLiteral("/CN=(.*?)(?=/[A-Za-z][A-Za-z0-9.]*=|$)"));
    // A name runs up to the next "/Key=" or the end: "/CN=Acme/O=Acme Ltd" gives "Acme", while
    // "/CN=A/CN=B" gives two names and is refused below.
    auto it = cn.globalMatch(subject);
    QStringList names;
    while (it.hasNext())
        names.append(it.next().captured(1));
    return names.size() == 1 && names.first() == publisher;
}

QCoro::Task<std::optional<QString>> InstallerVerifier::verify(QString path, Config config)
{
    if (config.trustedCertificate.isEmpty() || config.publisher.isEmpty())
        co_return QStringLiteral("未配置安装包签名校验");
    if (!QFileInfo(config.trustedCertificate).isReadable())
        co_return QStringLiteral("签名证书不可用");

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(config.program);
    // Passed as separate arguments with no shell between, so spaces or quotes in the path need no
    // escaping.
    process.setArguments({QStringLiteral("verify"), QStringLiteral("-in"), path, QStringLiteral("-CAfile"),
                          config.trustedCertificate});
    auto coro = qCoro(process);
    auto started = coro.start(QIODevice::ReadOnly);
    const bool ok = co_await std::move(started);
    if (!ok) {
        qDebug().noquote() << "[Update] ❌ 无法运行签名校验程序: " + config.program;
        co_return QStringLiteral("无法校验安装包签名");
    }
    // The limit covers the run after the start; the coroutine is suspended meanwhile.
    auto finished = coro.waitForFinished(std::chrono::milliseconds(config.timeoutMs));
    const bool done = co_await std::move(finished);
    if (!done) {
        process.kill();
        co_return QStringLiteral("安装包签名校验超时");
    }
    const QString report = QString::fromUtf8(process.readAll());
    // The exit code means something only after a normal exit, so a crash is tested first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qDebug().noquote() << QStringLiteral("[Update] ❌ 安装包签名无效 (exit %1)").arg(process.exitCode());
        co_return QStringLiteral("安装包签名无效");
    }
    const QStringList subjects = signerSubjects(report);
    // Success without a recognised signer must be refused here, since the loop below would pass an
    // empty list.
    if (subjects.isEmpty())
        co_return QStringLiteral("安装包签名无效");
    // All signers must match: one foreign signature beside the right one refuses the file.
    for (const QString &subject : subjects) {
        if (!subjectNames(subject, config.publisher)) {
            qDebug().noquote() << "[Update] ❌ 安装包发布者不符: " + subject;
            co_return QStringLiteral("安装包发布者不符");
        }
    }
    co_return std::nullopt;
}
