#pragma once
#include "core/models/message_model.h"
#include "core/store/system_notice_feed.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

class QPainter;
class QTextLayout;
class RingSpin;

// One painted card of the system-notice list, laid out for one row width: the blue badge
// and title, the content with its links, the 3-column image grid and the time. The row holds
// the list's side margins and the space below the card (and the list's top margin on the
// first row).
class SystemNoticeCard
{
public:
    static constexpr int ListSide = 14;
    static constexpr int ListTop = 12;
    static constexpr int CardGap = 10;
    static constexpr int PadH = 14;
    static constexpr int PadV = 12;
    static constexpr int Badge = 28;
    static constexpr int GridGap = 8;

    enum class HitKind { None, Link, Image, ShowAll };
    struct Hit
    {
        HitKind kind = HitKind::None;
        QString url;    // the link
        int image = -1; // the grid cell
    };
    // How an image cell is drawn at this moment.
    enum class Tile { Loading, Picture, Error };

    // How the card looks: the desktop list's by default; mobile() is the phone page's (no
    // badge, larger plain type, tighter grid, "HH:mm" under date rows).
    struct Look
    {
        bool badge = true;
        bool border = true; // hairline border and faint shadow
        int side = ListSide;
        int top = ListTop; // above the first card
        int gap = CardGap; // below each card
        int radius = 10;
        qreal titlePx = 13.5;
        QFont::Weight titleWeight = QFont::ExtraBold;
        QColor title = QColor(0x1F, 0x23, 0x29);
        int titleLines = 2;
        qreal textPx = 13.5;
        qreal textLine = 1.5; // line height, in text sizes
        QColor text = QColor(0x2B, 0x2F, 0x36);
        QColor link = QColor(0x16, 0x77, 0xFF);
        QFont::Weight linkWeight = QFont::DemiBold;
        int gridGap = GridGap;
        int tileRadius = 8;
        bool shortTime = false; // "HH:mm" instead of "yyyy-MM-dd  HH:mm"
        qreal timePx = 11.5;
        QColor time = QColor(0x8C, 0x8C, 0x8C);

        static Look mobile();
    };

    // `shortTime`: the time as "HH:mm" (the mobile list, whose date rows give the day).
    SystemNoticeCard(const MessageModel &message, int width, bool first, bool shortTime = false);
    SystemNoticeCard(const MessageModel &message, int width, bool first, const Look &look);
    ~SystemNoticeCard();

    int height() const { return m_height; }
    const SystemNotice &notice() const { return m_notice; }
    const MessageModel &message() const { return m_msg; }
    QRect cardRect() const { return m_card; }
    QRect titleRect() const { return m_titleRect; }
    QRect contentRect() const { return m_contentRect; }
    QRect cellRect(int i) const;
    QRect timeRect() const { return m_timeRect; }
    // A grid cell that can be opened (a valid web address).
    bool isCellClickable(int i) const;
    // The title as drawn (the look's lines at most, the last one elided).
    QString shownTitle() const { return m_shownTitle; }
    // The content as laid out: all of it, or of a long one its start (a text bubble's
    // bound), with "… 显示全部" under it that opens the whole (HitKind::ShowAll).
    const QString &shownContent() const { return m_shownContent; }
    bool isContentCut() const { return m_cut; }
    QRect showAllRect() const { return m_showAllRect; }
    QString timeText() const { return m_time; }

    // Selected content text, [start, end) in text positions.
    void setTextSelection(int start, int end);
    // The content position nearest to a row point; -1 without content.
    int cursorAt(const QPoint &local) const;
    QPair<int, int> wordAt(int pos) const;

    Hit hitTest(const QPoint &local) const;
    // How cell `i` looks now: a picture decoded off the UI thread at the cell's size (the
    // server's pictures, http(s) only), its failure, or still loading.
    Tile decodedTile(int i, qreal dpr, QImage *picture) const;

    // Paints at `origin`; `tileOf` tells how each cell looks (and gives its picture);
    // loading rings stand at `spinAngle` degrees.
    void paint(QPainter &p, const QPoint &origin, int spinAngle,
               const std::function<Tile(int cell, QImage *picture)> &tileOf) const;
    // Paints with the pictures decoded for `dpr`; a tile still loading keeps `spin` turning.
    void paintDecoded(QPainter &p, const QPoint &origin, qreal dpr, RingSpin &spin) const;

private:
    void layoutTitle(int width);
    int layoutContent(int width);
    qreal contentLineHeight() const { return m_look.textPx * m_look.textLine; }

    Look m_look;
    MessageModel m_msg;
    SystemNotice m_notice;
    QList<SystemNotice::Link> m_links;
    std::unique_ptr<QTextLayout> m_content;
    QString m_shownContent;
    bool m_cut = false;
    QRect m_moreRect, m_showAllRect;
    QString m_shownTitle;
    QString m_time;
    int m_height = 0;
    int m_cell = 0;
    int m_selStart = 0;
    int m_selEnd = 0;
    QRect m_card, m_badgeRect, m_titleRect, m_contentRect, m_gridRect, m_timeRect;
};
