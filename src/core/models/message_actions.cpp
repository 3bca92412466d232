/*
 * Decides which menu actions a message offers and prepares what those actions need. The two menu
 * builders share canRecall and return action ids, and label maps ids to display text. For saving,
 * pickSaveSource takes the content text and lets extractFirstUrlOrPath choose a source;
 * suggestFileName derives a file name from a source and localPathOf a local path. The time and the
 * user's id are passed in, and no message is changed.
 */
#include "core/models/message_actions.h"

#include "core/models/im_constants.h"

#include <QRegularExpression>
#include <QUrl>

namespace MessageActions {

namespace {

bool isHttp(const QString &t)
{
    return t.startsWith(QLatin1String("http://")) || t.startsWith(QLatin1String("https://"));
}

bool isUrlLike(const QString &t) { return isHttp(t) || t.startsWith(QLatin1String("file:///")); }

} // namespace

bool canRecall(const MessageModel &m, qint64 myUid, qint64 nowMs)
{
    if (m.fromUid != myUid)
        return false;
    // Whole minutes, truncated: 4:59 still counts as 4. A time from outside may be anything:
    // one no clock could give is no recent message.
    qint64 elapsedMs = 0;
    if (__builtin_sub_overflow(nowMs, m.timestamp, &elapsedMs))
        return false;
    // At 299999 ms the quotient is 4 and recall is open; at 300000 ms it is 5 and recall is
    // closed.
    return elapsedMs / 60000 < kRecallMinutes;
}

QList<QString> actionsFor(const MessageModel &m, qint64 myUid, qint64 nowMs)
{
    const QString &type = m.msgType;
    // Ids are appended in menu order, so the place of each test below fixes the place of its
    // action.
    QList<QString> out{QString::fromLatin1(Reply)};
    if (type == MessageType::Text)
        out.append(QString::fromLatin1(Copy));
    if (type == MessageType::Image)
        out.append(QString::fromLatin1(CopyImage));
    out.append(QString::fromLatin1(Delete));
    // A failed message never reached anyone: there is nothing to recall.
    if (m.status != MessageStatus::Failed && canRecall(m, myUid, nowMs))
        out.append(QString::fromLatin1(Recall));
    if (type != MessageType::Voice)
        out.append(QString::fromLatin1(Forward));
    if (type == MessageType::Image || type == MessageType::Video || type == MessageType::File)
        out.append(QString::fromLatin1(SaveAs));
    if (type == MessageType::File)
        out.append(QString::fromLatin1(OpenFolder));
    out.append(QString::fromLatin1(MultiSelect));
    return out;
}

QList<QString> mobileActionsFor(const MessageModel &m, qint64 myUid, qint64 nowMs)
{
    // The payload is parsed for file messages only. These two states replace the whole menu, so
    // they are settled first, and "failed" wins when both flags are set.
    if (m.msgType == MessageType::File) {
        const auto doc = json::parse(m.payload);
        if (doc && doc->is_object()) {
            // Only a JSON true counts: a missing key, 1 or "true" in quotes leaves the flag unset.
            auto flag = [&](const char *key) {
                auto it = doc->find(key);
                return it != doc->end() && it->is_boolean() && it->get<bool>();
            };
            if (flag("failed"))
                return {QString::fromLatin1(Delete)};
            if (flag("uploading"))
                return {QString::fromLatin1(CancelUpload)};
        }
    }
    QList<QString> out{QString::fromLatin1(Reply)};
    if (m.msgType == MessageType::Text)
        out.append(QString::fromLatin1(Copy));
    out.append(QString::fromLatin1(Delete));
    if (canRecall(m, myUid, nowMs))
        out.append(QString::fromLatin1(Recall));
    out.append(QString::fromLatin1(Forward));
    out.append(QString::fromLatin1(MultiSelect));
    return out;
}

QString extractText(const MessageModel &m)
{
    const QString content = m.contentText();
    // Blanks are judged on a trimmed copy, while the text goes back with its own white space. A
    // payload that is no JSON object has no content text and is returned as it stands.
    if (!content.trimmed().isEmpty())
        return content;
    const auto doc = json::parse(m.payload);
    if (doc && doc->is_object()) {
        auto it = doc->find("content");
        if (it != doc->end() && it->is_string()) {
            const QString text = json::toQString(it->get_ref<const std::string &>());
            if (!text.trimmed().isEmpty())
                return text;
        }
    }
    return m.payload;
}

QString label(const QString &action)
{
    static const QHash<QString, QString> labels{
        {QString::fromLatin1(Reply), QStringLiteral("回复")},      {QString::fromLatin1(Copy), QStringLiteral("复制文本")},
        {QString::fromLatin1(CopyImage), QStringLiteral("复制图片")}, {QString::fromLatin1(Delete), QStringLiteral("删除")},
        {QString::fromLatin1(Recall), QStringLiteral("撤回")},     {QString::fromLatin1(Forward), QStringLiteral("转发")},
        {QString::fromLatin1(SaveAs), QStringLiteral("另存为")},   {QString::fromLatin1(OpenFolder), QStringLiteral("打开文件夹")},
        {QString::fromLatin1(MultiSelect), QStringLiteral("多选")}, {QString::fromLatin1(CancelDownload), QStringLiteral("取消下载")},
    };
    return labels.value(action);
}

Json recallFrame(const MessageModel &m)
{
    Json frame;
    // A receiver id other than 0 marks a one-to-one message; 0 selects the group form.
    frame["type"] = m.toUid != 0 ? "RECALL_PRIVATE" : "RECALL_GROUP";
    frame["data"] = Json{{"convId", m.convId}, {"msgId", json::toStd(m.msgId)}};
    return frame;
}

bool looksLikePath(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // The separator after the colon is required: "c:/a" matches, "c:a" does not.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return drive.match(t).hasMatch() || t.startsWith(QLatin1String("\\\\")) || t.startsWith(u'/');
}

QString extractFirstUrlOrPath(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    // The whole text is tried first because a path may hold spaces. Among the pieces only URLs
    // count, so "see /tmp/a" gives nothing.
    if (isUrlLike(t) || looksLikePath(t))
        return t;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QString &piece : t.split(space, Qt::SkipEmptyParts))
        if (isUrlLike(piece))
            return piece;
    return {};
}

QString localPathOf(const QString &source)
{
    // QUrl also undoes percent escapes, so "%20" in the URL is a space in the path.
    if (source.startsWith(QLatin1String("file:///")))
        return QUrl(source).toLocalFile();
    if (!isHttp(source) && looksLikePath(source))
        return source;
    return {};
}

QString pickSaveSource(const MessageModel &m, bool own)
{
    const QString content = m.contentText().trimmed();
    if (content.isEmpty())
        return {};
    const QString source = extractFirstUrlOrPath(content);
    // The test is on the source chosen, and no second candidate is looked for when it is refused.
    if (source.isEmpty() || (!own && !isHttp(source)))
        return {};
    return source;
}

QString suggestFileName(const MessageModel &m, const QString &source)
{
    QString name = QStringLiteral("file_") + m.msgId;
    QString candidate;
    bool fromUrl = false;
    if (isUrlLike(source)) {
        const QUrl url(source);
        // Only the path counts here, so a query string is left out; a path of "/img/a%20b.png"
        // leads to "a b.png".
        QString path = url.path(QUrl::FullyDecoded);
        if (path.startsWith(u'/'))
            path.remove(0, 1);
        if (url.isValid() && !path.isEmpty()) {
            candidate = path.section(u'/', -1);
            fromUrl = true;
        }
    }
    if (!fromUrl)
        candidate = source.contains(u'\\') ? source.section(u'\\', -1) : source.section(u'/', -1);
    // A decoded segment may still hold a separator; the dialog gets a plain name.
    candidate = candidate.section(u'/', -1).section(u'\\', -1);
    // An empty or overlong segment leaves the fallback: for image "42" with a URL path of "/img/"
    // the segment is empty, so the name stays "file_42" and then becomes "file_42.png".
    if (!candidate.isEmpty() && candidate.size() <= 80)
        name = candidate;
    if (!name.contains(u'.')) {
        if (m.msgType == MessageType::Image)
            name += QLatin1String(".png");
        else if (m.msgType == MessageType::Video)
            name += QLatin1String(".mp4");
        else
            name += QLatin1String(".dat");
    }
    return name;
}

} // namespace MessageActions
