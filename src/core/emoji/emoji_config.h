#pragma once
// The built-in emoji catalogue: ten tabs, the first of which shows the recently used emoji.
#include <QList>
#include <QString>
#include <QStringList>

struct EmojiTab {
    QString icon;  // icon name the panels draw: "history", "smiley", "hand", "heart", "paw",
                   // "cutlery", "party", "football", "car", "star"
    QString type;  // "recent", "smileys", ...
    QString title; // the tab's caption
    QStringList items;
};

class EmojiConfig
{
public:
    static constexpr int kRecentLimit = 24;
    static constexpr int kTabCount = 10;

    // The ten tabs; tab 0 holds the current recent list.
    static QList<EmojiTab> tabs();
    // Most recent first, at most 24, no duplicates; memory only.
    static const QStringList &recentEmojis();
    static void addRecent(const QString &emoji);
    // Forgets the recent list (the program's start state).
    static void resetRecent();
};
