#pragma once
#include "widgets/virtual_list_view.h"

#include <QColor>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// The painted rows of a member picker (friends of a new group, members to add, remove or
// appoint), under letter headers: only the rows in view are drawn, so thousands of people
// cost nothing to show, filter or tick. A press on a row asks for it to be toggled; the
// owner keeps the selection and tells the list what changed. Locked rows show ticked and
// take no press; with a pick limit, a press on one more row asks for nothing and says so.
class FriendPickerList : public VirtualListView, private VirtualListDelegate
{
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 28;
    static constexpr int kRowHeight = 52;
    static constexpr int kRowSpacing = 4;
    static constexpr int kBandHeight = 24;
    static constexpr int kBandGap = 4;
    static constexpr int kBandRowHeight = 56;

    struct Entry {
        qint64 uid = 0;
        QString name;
        QString avatar;
        QString letter; // the header it is filed under
    };

    // Where the "#" letter goes among A–Z.
    enum class HashLetter { First, Last };
    // Cards: rounded cards on the dialog's ground, a picked one tinted. Bands: full-width
    // white 56 px rows under 24 px letter bands, hairline dividers, a picked row tinted with
    // an accent bar at its left edge and "已选" at its right, a hovered one shaded.
    enum class RowStyle { Cards, Bands };
    // Orders entries by letter; within a letter by `sortKeys` (one per entry, compared as
    // text) when given, else as they came.
    static void sortByLetter(QVector<Entry> &entries, HashLetter hash, const QVector<QString> *sortKeys = nullptr);

    explicit FriendPickerList(QWidget *parent = nullptr);
    ~FriendPickerList() override;

    // The tick's and the selection's colour (green unless set).
    void setAccent(const QColor &accent);
    // Rows shown ticked that cannot be unticked (already administrators).
    void setLocked(const QSet<qint64> &locked);
    // At most this many picks besides the locked rows; 0 for no limit.
    void setPickLimit(int limit) { m_limit = limit; }
    void setRowStyle(RowStyle style);
    bool isLocked(qint64 uid) const { return m_locked.contains(uid); }

    // The rows shown, in order; a header goes above each run of one letter.
    void setEntries(QVector<Entry> entries);
    void setSelected(const QSet<qint64> &selected);
    // One friend's tick changed: only its row repaints.
    void setSelected(qint64 uid, bool on);
    // Offset of the letter's header, -1 when it has none.
    int letterOffset(const QString &letter) const;
    int entryCount() const { return int(m_entries.size()); }
    const QVector<Entry> &entries() const { return m_entries; }
    // The row showing `uid`, -1 when it is not shown.
    int rowOf(qint64 uid) const { return m_rowOfUid.value(uid, -1); }
    // The letters of the headers, in order.
    QStringList headers() const;

signals:
    void toggleRequested(qint64 uid);
    // A press asked for one pick more than the limit.
    void limitReached();

private:
    struct Row {
        int entry = -1; // -1: the header of `letter`
        QString letter;
    };
    int rowCount() const override { return int(m_rows.size()); }
    QString rowKey(int row) const override;
    QString rowPlaceKey(int row) const override;
    int measureRow(int row, int width) override;
    void paintRow(QPainter &p, int row, const QRect &rect) override;
    bool rowMouseEvent(int row, QMouseEvent *event, const QPoint &local) override;
    Qt::CursorShape rowCursor(int row, const QPoint &local) override;
    void rowLeft(int row) override;
    void paintBand(QPainter &p, const Entry &e, bool on, int row, const QRect &rect);

    QVector<Entry> m_entries;
    QVector<Row> m_rows;
    QHash<qint64, int> m_rowOfUid;
    QHash<QString, int> m_headerRow;
    QSet<qint64> m_selected;
    QSet<qint64> m_locked;
    QColor m_accent{0x07, 0xC1, 0x60};
    int m_limit = 0;
    RowStyle m_style = RowStyle::Cards;
    int m_hover = -1;
};
