/*
 * Builds the tab list from a fixed table, made once on first use, and a recent list that changes
 * as emoji are picked. Both live in function-local statics, so the whole process shares them. The
 * recent list has no lock, so its callers must stay on one thread.
 */
#include "core/emoji/emoji_config.h"

namespace {

struct StaticTab {
    const char *type;
    const char *title;
    const char *icon;
    const char *items; // space-separated
};

QStringList &recentList()
{
    static QStringList s_recent;
    return s_recent;
}

const QList<EmojiTab> &staticTabs()
{
    static const QList<EmojiTab> s_tabs = [] {
        // Emoji written with their variation selector where they carry one.
        static const StaticTab table[] = {
            {"smileys", "表情", "smiley",
             "😀 😁 😂 🤣 😃 😄 😅 😆 😉 😊 😋 😎 😍 😘 😗 😙 "
             "😚 🙂 🤗 🤔 😐 😑 😶 🙄 😏 😣 😥 😮 😯 😪 😫 😴 "
             "😌 😛 😜 😝 😒 😓 😔 😕 🙃 😲 😢 😭 😦 😧 😨 😩 "
             "🤯 😬 😰 😱 🤐 😷 🤒 🤕 🤑 😈 👿 💀 ☠️ 👻 👽 🤖"},
            {"gestures", "手势类", "hand",
             "👍 👎 👌 ✌️ 👊 ✋ 🤚 🖐️ 👏 🙌 🙏 💪"},
            {"hearts", "爱心类", "heart",
             "❤️ 💛 💚 💙 💜 🖤 💔 💕 💞 💖 💘"},
            {"animals", "动物", "paw",
             "🐶 🐱 🐭 🐹 🐰 🦊 🐻 🐼 🐨 🐯 🐮 🐷 🐸 🐵 🐔 🐧 "
             "🐦 🐤 🐣 🐔 🐢 🐍 🦎 🐙 🦑 🐠 🐟 🦈"},
            {"food", "食物", "cutlery",
             "🍏 🍎 🍐 🍊 🍋 🍌 🍉 🍇 🍓 🍒 🍑 🥭 🍍 🥥 🍅 🌽 "
             "🥕 🍞 🥐 🥨 🍗 🍖 🍔 🍟 🍕 🌭 🍣 🍤 🍱 🍜 🍝 🍰 "
             "🎂 🍦 🍨 🍪 🍩 🍿"},
            {"activities", "活动节日", "party",
             "🎃 🎄 🎆 🎇 ✨ 🎈 🎉 🎊 🎋 🎍 🎎 🎏 🎐 🎀 🎁 🎂 "
             "🎨 🎮 🎲"},
            {"sports", "运动", "football",
             "⚽ 🏀 🏈 ⚾ 🎾 🏐 🏉 🎱 🏓 🏸 🥊 ⛳ 🎣 ⛷️ 🏂 🏋️ "
             "🤸 🏊"},
            {"travel", "交通", "car",
             "🚗 🚕 🚙 🚌 🚎 🚓 🚑 🚒 🚐 🚚 🚛 🚜 ✈️ 🚀 🚁 🚢 "
             "⛵"},
            {"symbols", "符号", "star",
             "⭐ ✨ 💫 🔥 💥 💨 💦 🌈 ❄️ 🌞 🌛 ☁️ 💤 🔔 🔕 💡 "
             "❗ ❓ ⭕ ❌ ➕ ➖ ➗ ♻️ ⚠️ 🔒 🔓 ❤️ ♦️ ♠️"},
        };
        // Nine rows here and the recent tab in front make the ten of kTabCount; a new row needs
        // that constant raised.
        QList<EmojiTab> tabs;
        for (const StaticTab &t : table) {
            EmojiTab tab{QString::fromLatin1(t.icon), QString::fromLatin1(t.type), QString::fromUtf8(t.title), {}};
            // Adjacent literals are joined without a separator, so each line of a row but its last
            // must end in a space, or two emoji would merge into one item.
            tab.items = QString::fromUtf8(t.items).split(u' ', Qt::SkipEmptyParts);
            tabs.append(tab);
        }
        return tabs;
    }();
    return s_tabs;
}

} // namespace

QList<EmojiTab> EmojiConfig::tabs()
{
    QList<EmojiTab> all;
    all.reserve(kTabCount);
    // The recent items are a snapshot: a list returned earlier does not change when addRecent()
    // runs.
    all.append(EmojiTab{QStringLiteral("history"), QStringLiteral("recent"), QStringLiteral("常用表情"), recentList()});
    all.append(staticTabs());
    return all;
}

const QStringList &EmojiConfig::recentEmojis() { return recentList(); }

void EmojiConfig::addRecent(const QString &emoji)
{
    QStringList &list = recentList();
    // Removing before prepending moves a known emoji to the front instead of repeating it: A B C
    // with C picked becomes C A B. A 25th distinct emoji pushes out the oldest.
    list.removeAll(emoji);
    list.prepend(emoji);
    if (list.size() > kRecentLimit)
        list.resize(kRecentLimit);
}

void EmojiConfig::resetRecent() { recentList().clear(); }
