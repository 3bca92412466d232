#pragma once
#include <QColor>
#include <QPixmap>
#include <functional>

class QPainter;

// The shell's small icons, drawn as lines so they stay sharp at any size and colour.
enum class LineIcon {
    Chat, ChatFilled, Person, PersonFilled, Group, GroupFilled,
    Search, Plus, Refresh, Phone, Wifi, WifiOff,
    Update, Bell, History, Sweep, Logout, PersonAdd, GroupAdd, QrCode,
    // The chat input's toolbar and reply bar.
    Emoji, Image, Video, File, Mic, Flame, At, Reply, Close,
    Pin, AlignTop, BellOff, Delete, Campaign,
    // The message menu and the media bubbles (line_icons_message.cpp).
    Copy, Forward, Save, FolderOpen, Checklist, Undo, PlayCircle, PauseCircle, BrokenImage, Lock,
    DocPdf, DocText, DocTable, DocSlides, DocImage, DocFilm, DocArchive, DocGeneric, SoundWave, VideoCam,
    Downloading, Check,
    // The friend card and the contacts page.
    Block, Info, LockOpen, EditNote,
};

QPixmap lineIcon(LineIcon icon, int size, const QColor &color);

// The canvas of every line icon: `draw` paints on a 24 x 24 grid with a 1.8 px round pen
// of `color`, scaled to `size`.
QPixmap paintLineIcon(int size, const QColor &color, const std::function<void(QPainter &)> &draw);
