#pragma once
#include "utils/json.h"
#include "widgets/pressable.h"

#include <QList>
#include <QPixmap>
#include <QWidget>
#include <optional>

class QLabel;

// The member grid at the top of the group drawer: member tiles, then "添加" and, for a
// manager, "删除". Five columns, each cell as wide as 0.6 of its height, at most 330 px
// high (a fourth row is cut); only painted, so a refresh costs one repaint.
class GroupMemberGrid : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kColumns = 5;
    static constexpr int kSpacing = 6;
    static constexpr int kMaxHeight = 330;
    static constexpr int kSideInset = 12;
    static constexpr int kTopInset = 12;
    static constexpr int kBottomInset = 6;

    enum class TileKind { Member, Add, Remove };
    struct Tile {
        TileKind kind = TileKind::Member;
        std::optional<qint64> uid;
        QString name;
        QString avatar;
        int role = 0;
        QString avatarName; // what the letter avatar is drawn from
    };

    explicit GroupMemberGrid(QWidget *parent = nullptr);

    // The shown members (at most 15, in order), then the action tiles.
    void setMembers(const QList<Json> &shown, bool manager);
    const QList<Tile> &tiles() const { return m_tiles; }
    // The cell of tile `i` in widget coordinates.
    QRect cellRect(int i) const;
    int tileAt(const QPoint &pos) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

signals:
    void memberClicked(qint64 uid);
    void addClicked();
    void removeClicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    QSizeF cellSize(int width) const;
    void setHover(int tile);

    QList<Tile> m_tiles;
    int m_hover = -1;
    int m_pressed = -1;
};

// A white row of the drawer ("群聊成员", "查找聊天记录"): a 13 px medium title at the left,
// an optional grey text and a chevron at the right; #F5F5F5 under the pointer.
class DrawerChevronRow : public Pressable
{
    Q_OBJECT
public:
    DrawerChevronRow(const QString &title, int verticalMargin, std::function<void()> onTap, QWidget *parent = nullptr);
    void setTrailingText(const QString &text);
    QLabel *titleLabel() const { return m_title; }
    QLabel *trailingLabel() const { return m_trailing; }

private:
    QLabel *m_title;
    QLabel *m_trailing;
};

// One tool of the drawer's tool row: a 28 px icon above its 12 px label.
class DrawerToolItem : public Pressable
{
    Q_OBJECT
public:
    DrawerToolItem(const QPixmap &icon, const QString &label, std::function<void()> onTap, QWidget *parent = nullptr);
    QString label() const { return m_label; }

private:
    QString m_label;
};

// A grey chevron of the drawer's rows.
QLabel *drawerChevron(QWidget *parent);
