#pragma once
// One moment drawn as a card of the moments lists: the author's avatar and name, the text,
// the pictures or the video, the time row (own moments add their visibility chip and
// "删除"), the like and comment buttons, and the grey box of likers and comments. Laid out
// once per content and width; painting and taps use the same layout.
#include "core/media/source_trust.h"
#include "features/moments/models/moments_models.h"

#include <QRectF>
#include <QTextLayout>
#include <QVector>
#include <memory>
#include <vector>

class QPainter;

struct MomentCardOptions {
    qint64 myUid = 0;
    bool opensUsers = true; // names and avatars open the user (the feed); plain text otherwise
    // The feed's "moment_" + name; the user page's "my_moment_" + user id.
    bool userPagePrefix = false;
};

struct MomentCardHit {
    enum class Kind { None, User, Image, Video, Like, Comment, Delete, CommentLine };
    Kind kind = Kind::None;
    int index = -1;      // the picture or comment
    qint64 userId = 0;   // for User
    QString name;        // for User: the name the tap carried
};

class MomentCardLayout
{
public:
    static constexpr int kMargin = 12;  // the card's margin at the sides
    static constexpr int kGap = 10;     // between cards
    static constexpr int kPad = 12;
    static constexpr int kAvatar = 44;
    // Laid out on the UI thread with every card: a moment the server sends with thousands of
    // likers or comments shows the first ones and keeps the list fluid.
    static constexpr int kMaxLikers = 500;
    static constexpr int kMaxComments = 200;
    // What one card lays out, whatever it holds: its text, likers and comments share this
    // many lines, and a comment takes at most kCommentLines of them. Past that a card ends
    // its last text with "…" and tells how many comments it leaves out.
    static constexpr int kMaxLines = 160;
    static constexpr int kCommentLines = 12;

    MomentCardLayout(const MomentMock &m, int rowWidth, const MomentCardOptions &options);

    int height() const { return m_height; }
    // Paints what the painter's clip exposes (the whole card without a clip). The lines keep
    // their shaped glyphs from the layout.
    void paint(QPainter &p, const QPoint &origin, const MomentMock &m, bool likeBusy) const;
    // Lines laid out, and comments left out for want of lines.
    int lineCount() const { return m_lines; }
    int commentsLeftOut() const { return m_commentsLeftOut; }
    // What the text, the likers and each comment show, each as far as its last line goes.
    QStringList shownTexts() const;
    MomentCardHit hitAt(const QPoint &local) const;

    QRectF likeRect() const { return m_like; }
    QRectF commentRect() const { return m_comment; }
    QRectF deleteRect() const { return m_delete; }
    QRectF chipRect() const { return m_chip; }
    QRect gridCell(int i) const;
    QRect videoRect() const { return m_video; }
    bool showsOwnControls() const { return m_own; }

    // The row's content key: a change of any part that moves the layout changes it.
    static QString contentKey(const MomentMock &m);
    // What the card prints for a person, the name its letter is drawn from too: the remark of
    // a friend (as the friend list), else the name the moment carries.
    static QString shownName(qint64 userId, const QString &name);
    // The tag prefix of the card's picture grid.
    static QString tagPrefix(const MomentMock &m, bool userPage);
    // The chip's label for a visibility name.
    static QString visibilityLabel(const QString &visibility);
    // How the card's media may be read: local paths only on the user's own unsent card.
    static SourceTrust trustOf(const MomentMock &m, qint64 myUid);

private:
    struct Link {
        QRectF rect;
        MomentCardHit hit;
    };
    void addRangeLinks(const QTextLayout &layout, const QPointF &at, int from, int to, const MomentCardHit &hit);

    MomentCardOptions m_options;
    int m_height = 0;
    QRect m_card;
    QRectF m_avatar;
    QRectF m_name;
    QString m_shownName;
    QPointF m_contentAt;
    std::unique_ptr<QTextLayout> m_content;
    QPoint m_gridAt;
    int m_gridWidth = 0;
    int m_imageCount = 0;
    QRect m_video;
    QString m_videoUrl;
    int m_timeRowY = 0;
    bool m_own = false;
    QRectF m_chip;
    QRectF m_delete;
    QRectF m_like;
    QRectF m_comment;
    QRectF m_box;
    QPointF m_likersAt;
    std::unique_ptr<QTextLayout> m_likers;
    int m_dividerY = -1;
    std::vector<std::pair<QPointF, std::unique_ptr<QTextLayout>>> m_comments;
    QVector<QRectF> m_commentLines;
    QVector<Link> m_links;
    QString m_visibility;
    int m_lines = 0;
    int m_commentsLeftOut = 0;
    QRectF m_leftOutRect;
};
