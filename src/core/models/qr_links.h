#pragma once
#include <QString>

// The texts inside the client's QR codes.
namespace qrlinks {

// A user card: "im-velmora://user?uid=" and the uid in decimal.
QString userLink(qint64 uid);

struct Scanned {
    enum class Kind { Unrecognised, PcLogin, User };
    Kind kind = Kind::Unrecognised;
    QString qrId;    // PcLogin: the "qrId" query value, decoded
    qint64 uid = 0;  // User
};

// Reads a scanned text: a desktop sign-in code starts with "velmora://scan" and carries a
// "qrId" query parameter (tested first); a user card starts with "im-velmora://user" and its
// "uid" parses as an integer. Everything else, group invitations included, is unrecognised.
// Checked before anything acts on it: a uid must be positive, a QR id non-empty, at most
// 256 characters and free of control characters, and the text no longer than a QR code holds.
Scanned classify(const QString &text);

} // namespace qrlinks
