#pragma once
// The collapsing header of the moments pages: over a scrolling list, a bar 248 px high that
// shrinks to its 56 px toolbar as the list scrolls. Expanded, it shows a cover picture
// (240 px, a grey placeholder while missing, a dark gradient on top) and the user's avatar
// in a white frame overlapping the cover's lower edge; the toolbar's back button, title and
// right-hand buttons are white with a dark halo over the cover picture and black on the
// white bar (and over the grey placeholder).
//
// The avatar reaches 16 px below the header: the list's first row is the header's space
// plus that overhang, and paints the overhang with paintOverhang(). As the header collapses,
// the avatar fades out while it slides under the toolbar.
#include <QColor>
#include <QImage>
#include <QList>
#include <QWidget>

class QToolButton;
class QVariantAnimation;

class CollapsingCoverHeader : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kExpanded = 248;
    static constexpr int kToolbar = 56;
    static constexpr int kCoverHeight = 240;
    static constexpr int kAvatar = 72;
    static constexpr int kAvatarFrame = 2;
    static constexpr int kAvatarTop = 192;
    static constexpr int kAvatarRight = 12;
    static constexpr int kFadeMs = 120;
    // The height of the list's first row: the header's space and the avatar's overhang.
    static constexpr int kListSpace = kAvatarTop + kAvatar + kAvatarFrame + 16;

    explicit CollapsingCoverHeader(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const { return m_title; }
    void setCover(const QString &url);
    QString cover() const { return m_cover; }
    void setAvatar(const QString &name, const QString &url);
    // A button at the right of the toolbar, recoloured with the bar.
    QToolButton *addButton(const QString &objectName, const QString &tooltip, std::function<QPixmap(const QColor &)> icon);
    QToolButton *backButton() const { return m_back; }
    void setCoverClickable(bool on) { m_coverClickable = on; }
    void setAvatarClickable(bool on) { m_avatarClickable = on; }
    // The status-bar inset above the toolbar (0 on the desktop).
    void setTopInset(int inset);

    // Follows the list: `offset` pixels scrolled (0 at the top).
    void setScrollOffset(int offset);
    int currentHeight() const { return m_height; }
    // t: 1 expanded, 0 collapsed (see fraction()).
    double fraction() const { return fraction(m_height, m_inset); }
    static double fraction(int height, int inset);
    double expandedOpacity() const { return m_opacity; }
    QColor foreground() const;
    QRect coverRect() const;
    QRect avatarRect() const; // the frame, in header coordinates
    // The avatar fades as it slides under the toolbar, gone when half of it is there: none of
    // it hangs below a collapsing bar over the list. A faded avatar takes no taps.
    double avatarOpacity() const;
    bool avatarShown() const { return avatarOpacity() > 0.5; }

    // Paints the part of the avatar below the header's bottom into the list's first row
    // (`row`, in the list's viewport coordinates, at scroll offset `offset`).
    void paintOverhang(QPainter &p, const QRect &row) const;

    // The press turned into a drag of the list below: its release taps nothing.
    void cancelPress() { m_press = Press::None; }

signals:
    void backClicked();
    void coverClicked();
    void avatarClicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void paintAvatar(QPainter &p, const QRect &frame) const;
    // How much the toolbar lies over the cover picture: 1 while the expanded part shows it,
    // falling to 0 as that part fades out; 0 without a picture.
    double overPicture() const;
    void restyle();
    void layoutToolbar();
    int shift() const { return kExpanded + m_inset - m_height; } // how far the expanded part moved up

    QString m_title;
    QString m_cover;
    QImage m_coverImage;
    bool m_coverFailed = false;
    QString m_name;
    QString m_avatar;
    int m_inset = 0;
    int m_height = kExpanded;
    bool m_shown = true;
    double m_opacity = 1.0;
    bool m_coverClickable = true;
    bool m_avatarClickable = true;
    QToolButton *m_back;
    QList<QPair<QToolButton *, std::function<QPixmap(const QColor &)>>> m_buttons;
    QColor m_lastColour;
    QVariantAnimation *m_fade;
    enum class Press { None, Cover, Avatar } m_press = Press::None;
};
