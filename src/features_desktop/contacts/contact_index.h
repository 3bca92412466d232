#pragma once
// The friends of the desktop contacts page as the list shows them: display names, index
// letters, the A-Z order and the scroll offset of each letter's group.
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>

namespace contactindex {

// Fixed heights the offsets are computed from (logical pixels).
inline constexpr int kEntryHeight = 56;     // each of the three fixed entries
inline constexpr int kHeaderHeight = 26;    // a letter header
inline constexpr double kFriendStride = 56.5; // a friend row and its 0.5 px divider
inline constexpr int kFixedEntries = 3;

struct Entry
{
    qint64 uid = 0;
    QString displayName;
    QString pinyin; // toneless, no separators
    QString letter; // "A".."Z" or "#"
    QString avatar;
};

// The index letter of a display name: "#" for a blank name; the pinyin initial when the
// first character is an ideograph U+4E00-U+9FA5; the upper-cased Latin letter; else "#".
QString buildIndexLetter(const QString &name);

// Converting a name to pinyin costs tens of microseconds: up to this many unconverted names
// are converted on the spot, more go through prepareKeys first.
inline constexpr int kInlineKeys = 200;

// The name a list shows for a friend record (the map's key is the uid).
using DisplayNameOf = QString (*)(qint64 uid, const Json &record);
// The desktop's: as the friend store gives it, "用户" + uid without remark and name.
QString storeDisplayName(qint64 uid, const Json &record);

// The letter and pinyin of a name, converted once per run (UI thread).
struct NameKeys
{
    QString letter;
    QString full;
};
const NameKeys &keysOf(const QString &name);

// Display names of the friends whose pinyin is not known yet.
QStringList namesWithoutKeys(const QMap<qint64, Json> &friends, DisplayNameOf nameOf = storeDisplayName);
// Converts the names on a worker thread and keeps the results (for this run, bounded).
QCoro::Task<void> prepareKeys(QStringList names);
// The same for a list view: then calls `done`, unless `owner` is gone. One run per owner at
// a time: a call while the owner's run goes on returns at once (that run calls `done`).
QCoro::Task<void> prepareKeysFor(QPointer<QObject> owner, QStringList names, std::function<void()> done);

// A-Z, each letter by pinyin (then uid, so that the order is total), "#" last.
bool lessThan(const Entry &a, const Entry &b);

// One entry per friend record (the map is keyed by uid), sorted. Names are shown as the
// friend store gives them, "用户" + uid when a friend has neither remark nor name.
QList<Entry> processFriends(const QMap<qint64, Json> &friends, DisplayNameOf nameOf = storeDisplayName);

// The heights a list of letter groups is laid out with.
struct Layout
{
    double top = kFixedEntries * kEntryHeight; // above the first header
    double header = kHeaderHeight;
    double stride = kFriendStride;
};
// Scroll offset of each letter's header, in list order.
using LetterOffsets = QList<QPair<QString, double>>;
LetterOffsets calculateOffsets(const QList<Entry> &sorted, const Layout &layout = Layout{});

} // namespace contactindex
