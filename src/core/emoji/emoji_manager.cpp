/*
 * Looks up one tab's emoji, reading tab 0 straight from the recent list without building the whole
 * catalogue.
 */
#include "core/emoji/emoji_manager.h"

#include "core/emoji/emoji_config.h"

QStringList EmojiManager::getItems(int index) const
{
    if (index == 0)
        return EmojiConfig::recentEmojis();
    const auto tabs = EmojiConfig::tabs();
    Q_ASSERT(index >= 0 && index < tabs.size());
    if (index < 0 || index >= tabs.size())
        return {};
    return tabs.at(index).items;
}
