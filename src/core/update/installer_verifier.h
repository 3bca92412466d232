#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Checks a downloaded Windows installer before anything opens it: its Authenticode
// signature must cover the whole file, chain to the configured trusted certificate and
// name the configured publisher. Runs `osslsigncode verify` with an argument list.
// Fails closed: without a trusted certificate or a publisher nothing passes.
class InstallerVerifier
{
public:
    struct Config {
        QString trustedCertificate; // PEM file of the certificate the signature must chain to
        QString publisher;          // the signer's common name, or its whole subject ("/CN=…/O=…")
        QString program = QStringLiteral("osslsigncode");
        int timeoutMs = 60000;
    };

    // Settings "update/trustedCertificate" and "update/publisher".
    static Config fromSettings();
    static const QString kTrustedCertificateKey;
    static const QString kPublisherKey;

    // Nothing when the installer passes, else a short reason for the user.
    static QCoro::Task<std::optional<QString>> verify(QString path, Config config);

    // The subject of each signer in osslsigncode's report, in order.
    static QStringList signerSubjects(const QString &report);
    // Whether a subject line ("/CN=…/O=…") names `publisher`.
    static bool subjectNames(const QString &subject, const QString &publisher);
};
