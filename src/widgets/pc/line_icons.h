#pragma once
#include <QColor>
#include <QPixmap>

// The shell's small icons, drawn as lines so they stay sharp at any size and colour.
enum class LineIcon {
    Chat, ChatFilled, Person, PersonFilled, Group, GroupFilled,
    Search, Plus, Refresh, Phone, Wifi, WifiOff,
    Update, Bell, History, Sweep, Logout, PersonAdd, GroupAdd, QrCode,
    // The chat input's toolbar and reply bar.
    Emoji, Image, Video, File, Mic, Flame, At, Reply, Close,
    Pin, AlignTop, BellOff, Delete, Campaign,
    // The friend card and the contacts page.
    Block, Info, LockOpen, EditNote,
};

QPixmap lineIcon(LineIcon icon, int size, const QColor &color);
