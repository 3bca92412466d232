#pragma once
#include <QStringList>

// What the emoji panels read of the catalogue. Holds no state.
class EmojiManager
{
public:
    // The items of tab `index` (0 to 9); tab 0 is the recent list.
    QStringList getItems(int index) const;
};
