#pragma once
#include <QWidget>

class Pressable;
class QLabel;

// The badge of the moments row for a count of notices: nothing below 1, a red dot up to 9,
// the number in a red pill up to 99, then "99+".
struct MomentsBadge {
    enum class Kind { None, Dot, Pill };
    Kind kind = Kind::None;
    QString text; // for a pill
    static MomentsBadge forCount(int n);
    bool operator==(const MomentsBadge &o) const { return kind == o.kind && text == o.text; }
};

// The discover tab: 朋友圈 (badged with the unread moments notices) and 扫一扫 on a white
// card over the light grey body.
class DiscoverPage : public QWidget
{
    Q_OBJECT
public:
    explicit DiscoverPage(QWidget *parent = nullptr);

    Pressable *momentsRow() const { return m_moments; }
    Pressable *scanRow() const { return m_scan; }
    // What the moments row shows now.
    MomentsBadge momentsBadge() const;

private:
    Pressable *m_moments = nullptr;
    Pressable *m_scan = nullptr;
    class BadgeView *m_badge = nullptr;
};
