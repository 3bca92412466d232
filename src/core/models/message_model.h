#pragma once
#include "utils/json.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

// Seconds left of a message's burn-after-reading countdown, observable by the bubbles.
// Copies of one message share one notifier, so a countdown on one shows on all.
class BurnLeftNotifier : public QObject
{
    Q_OBJECT
public:
    qint64 value() const { return m_value; }
    void setValue(qint64 v);

signals:
    void valueChanged(qint64 value);

private:
    qint64 m_value = 0;
};

// A message's countdown notifier, made on first use: a page of 10 000 messages makes no
// QObject until one of them starts a countdown or a view listens. Copies share one holder,
// so they share the notifier whenever it is made; compares and converts like the pointer.
class BurnLeftHandle
{
public:
    BurnLeftHandle() : m_holder(std::make_shared<Holder>()) {}
    BurnLeftHandle(std::shared_ptr<BurnLeftNotifier> notifier) : m_holder(std::make_shared<Holder>())
    {
        m_holder->notifier = std::move(notifier);
    }
    BurnLeftNotifier *get() const { return shared().get(); }
    // Reads without making the notifier: 0 until one is made.
    qint64 value() const { return m_holder && m_holder->notifier ? m_holder->notifier->value() : 0; }
    bool holds(const BurnLeftNotifier *n) const { return m_holder && n && m_holder->notifier.get() == n; }
    BurnLeftNotifier *operator->() const { return get(); }
    explicit operator bool() const { return m_holder != nullptr; }
    operator std::shared_ptr<BurnLeftNotifier>() const { return shared(); }
    bool operator==(const BurnLeftHandle &o) const { return m_holder == o.m_holder; }
    bool operator!=(const BurnLeftHandle &o) const { return m_holder != o.m_holder; }

private:
    struct Holder {
        std::shared_ptr<BurnLeftNotifier> notifier;
    };
    const std::shared_ptr<BurnLeftNotifier> &shared() const
    {
        if (!m_holder->notifier)
            m_holder->notifier = std::make_shared<BurnLeftNotifier>();
        return m_holder->notifier;
    }
    std::shared_ptr<Holder> m_holder;
};

// The fields `MessageModel::copyWith` may replace; unset members keep the source's value.
struct MessagePatch
{
    std::optional<qint64> fromUid = std::nullopt;
    std::optional<qint64> localSeq = std::nullopt;
    std::optional<QString> msgType = std::nullopt;
    std::optional<QString> payload = std::nullopt;
    std::optional<QString> status = std::nullopt;
    std::optional<qint64> timestamp = std::nullopt;
    std::optional<qint64> toUid = std::nullopt;
};

// One chat message as every layer holds it (a row of im_message_local).
struct MessageModel
{
    std::optional<qint64> localSeq; // null until stored
    QString msgId;
    qint64 convId = 0;
    qint64 fromUid = 0;
    qint64 toUid = 0;
    QString msgType;
    QString payload; // JSON text of the payload
    qint64 timestamp = 0; // epoch milliseconds
    QString status;
    std::optional<QString> replyTo; // JSON text of the quoted message's ReplyRef

    // Burn-after-reading state: memory only, never stored.
    bool burnStarted = false;
    qint64 burnLeft = 0;
    BurnLeftHandle burnLeftNotifier;

    MessageModel(QString msgId, qint64 convId, qint64 fromUid, qint64 toUid, QString msgType, QString payload,
                 qint64 timestamp, QString status, std::optional<qint64> localSeq = std::nullopt,
                 std::optional<QString> replyTo = std::nullopt);

    // From a map with snake_case keys (a row, or frame data mapped to these keys). Lenient
    // about ids and times; throws std::invalid_argument when "local_seq" is neither an
    // integer nor null, or when the chosen type or status is not a string.
    static MessageModel fromMap(const Json &map);
    // A stand-in for viewers handed a file that belongs to no message.
    static MessageModel empty();

    // The row written to im_message_local (without local_seq and deleted).
    Json toDbMap() const;
    MessageModel copyWith(const MessagePatch &patch = {}) const;

    // The payload's integer "burnSeconds"; 0 for anything else. Never fails.
    qint64 burnSeconds() const;
    // The payload's "content" as text; empty when missing, null or unreadable. Never fails.
    QString contentText() const;
    // The start of contentText(), at most `units` long (a pair never split), and whether the
    // text goes on: a view that shows the start of a long text reads no more of its payload.
    QString contentHead(qsizetype units, bool *more = nullptr) const;

    // The payload of a text message: "content", then "atList" (each uid once, in order of
    // first mention) when not empty, then "burnSeconds" when above 0; compact JSON text.
    static QString textPayload(const QString &content, const QList<qint64> &atList = {}, qint64 burnSeconds = 0);
    static Json textPayloadJson(const QString &content, const QList<qint64> &atList = {}, qint64 burnSeconds = 0);
};
