#pragma once
// The @-mentions of a text being composed, shared by the chat inputs. Each mention is a
// token "@" + name + " " at a recorded place in the text; offsets count UTF-16 units
// (QString's). The tracker follows every edit of the text:
//  - an edit wholly before a mention moves it by the edit's length;
//  - a deletion inside a token (a backspace right after it, say) removes the whole token,
//    but only when the recorded place still holds the token's text;
//  - any other edit that touches a token drops the mention and leaves the text alone.
// "atList" is built from the mentions left, never from the text.
#include <QList>
#include <QString>
#include <optional>

struct MentionRange
{
    int start = 0; // the "@"
    int end = 0;   // just after the trailing space
    qint64 userId = 0; // -1: everyone
    QString text;      // the token as inserted
    bool operator==(const MentionRange &) const = default;
};

struct MentionPick
{
    qint64 userId = 0;
    QString name;
};

class MentionTracker
{
public:
    struct Edit
    {
        QString text;
        int cursor = 0;
    };

    // "@name ": a name from outside is cut, so a megabyte nickname does not land in the input.
    static QString tokenOf(const QString &name);

    const QList<MentionRange> &mentions() const { return m_mentions; }
    const QString &lastText() const { return m_lastText; }
    // The user ids of the mentions, distinct, in order of first appearance.
    QList<qint64> atList() const;
    bool contains(qint64 userId) const;

    // Forgets the mentions; `text` is what the field holds now.
    void reset(const QString &text = QString());

    // The picker's members replace the "@" typed last before `cursor`: the tokens in the
    // order given, the caret after the last one. None when there is no "@" before the cursor.
    std::optional<Edit> insertPicked(const QString &text, int cursor, const QList<MentionPick> &picks);
    // One token at `cursor` (the end when the cursor is out of the text).
    Edit insertSingle(const QString &text, int cursor, const MentionPick &pick);

    // The user changed the text to `newText`, the caret now at `cursor`. When the edit
    // cut into a token the whole token goes instead: the text and caret to apply come back.
    std::optional<Edit> textEdited(const QString &newText, int cursor);

    // The same rules for an edit reported in place, as a text widget tells it (so nothing
    // compares whole texts): [at, at + removed) became `added` units. With `wholeTokens`, a
    // deletion inside one token drops that mention and gives back the rest of its token,
    // [start, end) after the edit, for the caller to remove too (and to report like any
    // other edit, without `wholeTokens`). Positions are the caller's (a document's);
    // lastText() is not kept by this path.
    std::optional<QPair<int, int>> edited(int at, int removed, int added, bool wholeTokens = true);
    // A token the caller has just written at `m.start` (after the edit was reported).
    void add(const MentionRange &m);

private:
    QList<MentionRange> m_mentions;
    QString m_lastText;
};
