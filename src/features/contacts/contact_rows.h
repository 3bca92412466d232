#pragma once
// The painted lists of the mobile contacts tab: friends under their A-Z letters, and the
// user's groups in two collapsible sections.
#include "features_desktop/contacts/contact_index.h"
#include "widgets/touch_list_view.h"

#include <QList>

namespace mobile {

namespace contactrows {

inline constexpr int kHeader = 28;
inline constexpr int kRow = 56;
inline constexpr double kStride = 56.5; // a row and its 0.5 px divider
inline constexpr int kAvatar = 44;
inline constexpr int kDividerLeft = 66;
inline constexpr int kSectionHeader = 44;

// The name a friend row shows: the trimmed remark when not empty, else the name as it is,
// "未知" without one.
QString displayName(qint64 uid, const Json &record);
// The friend rows of the store's records, A-Z by letter and pinyin, "#" last.
QList<contactindex::Entry> friendRows(const QMap<qint64, Json> &friends);
// Scroll offset of each letter's header in a list of friend rows.
contactindex::LetterOffsets letterOffsets(const QList<contactindex::Entry> &rows);

} // namespace contactrows

class FriendRows : public TouchListView
{
    Q_OBJECT
public:
    explicit FriendRows(QWidget *parent = nullptr);

    void setRows(QList<contactindex::Entry> rows);
    const QList<contactindex::Entry> &rows() const { return m_rows; }
    // Whether the row begins a letter group (and carries its header).
    bool startsGroup(int row) const;

signals:
    void friendTapped(qint64 uid);

private:
    int rowCount() const override { return int(m_rows.size()); }
    QString rowKey(int row) const override;
    QString rowPlaceKey(int row) const override { return QString::number(m_rows[row].uid); }
    int measureRow(int row, int width) override;
    void paintRowContent(QPainter &p, int row, const QRect &rect) override;
    void rowTapped(int row, const QPoint &local) override;

    QList<contactindex::Entry> m_rows;
    QList<int> m_heights; // whole pixels, so that each row starts where its offset rounds to
};

class GroupRows : public TouchListView
{
    Q_OBJECT
public:
    struct Group
    {
        qint64 id = 0;
        QString name;
        QString avatar;
    };
    // One painted item: a section header or a group row.
    struct Item
    {
        int section = 0; // 0 created by the user, 1 joined
        int group = -1;  // index into the section's groups; -1 for the header
    };

    explicit GroupRows(QWidget *parent = nullptr);

    // Both sections expanded again, as on every rebuild of the page.
    void setGroups(QList<Group> created, QList<Group> joined);
    bool isExpanded(int section) const { return m_expanded[section]; }
    void toggle(int section);
    const QList<Item> &items() const { return m_items; }
    const QList<Group> &section(int s) const { return s == 0 ? m_created : m_joined; }
    static QString headerText(int section, int count);

signals:
    void groupTapped(qint64 groupId);

private:
    void rebuildItems();
    int rowCount() const override { return int(m_items.size()); }
    QString rowKey(int row) const override;
    int measureRow(int row, int width) override;
    void paintRowContent(QPainter &p, int row, const QRect &rect) override;
    void rowTapped(int row, const QPoint &local) override;

    QList<Group> m_created;
    QList<Group> m_joined;
    bool m_expanded[2] = {true, true};
    QList<Item> m_items;
};

} // namespace mobile
