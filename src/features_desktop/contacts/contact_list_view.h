#pragma once
#include "features_desktop/contacts/contact_index.h"
#include "widgets/painted_row_list.h"

#include <QList>
#include <optional>

// The painted rows of the contacts page: the three fixed entries ("新的朋友", "黑名单",
// "系统通知"), then the friends under their letter headers, each friend followed by a
// 0.5 px divider. Friend rows alternate 57 and 56 px so that every row starts where the
// 56.5 px stride of the letter offsets puts it (rounded up).
class ContactListView : public PaintedRowList
{
    Q_OBJECT
public:
    enum class Fixed { NewFriends, BlockList, SystemNotices };
    struct Row
    {
        enum class Kind { Fixed, Header, Friend } kind = Kind::Fixed;
        int index = 0; // the fixed entry, or the friend in friends()
        QString letter;
    };

    explicit ContactListView(QWidget *parent = nullptr);
    ~ContactListView() override;

    void setFriends(QList<contactindex::Entry> friends);
    void setNewRequest(bool on);
    void setSelectedUid(std::optional<qint64> uid);

    const QList<contactindex::Entry> &friends() const { return m_friends; }
    const QList<Row> &rows() const { return m_rows; }
    std::optional<qint64> selectedUid() const { return m_selected; }
    bool newRequest() const { return m_newRequest; }
    // The row of a letter's header, -1 when the letter has none.
    int headerRow(const QString &letter) const;
    int friendRow(qint64 uid) const;
    // The shading a row heads to (selected, hovered or plain). Fixed entries hover as -1, -2, -3.
    QColor targetBackground(int row) const override;

    static int friendRowHeight(int friendIndex);

signals:
    void fixedClicked(ContactListView::Fixed entry);
    void friendClicked(qint64 uid);
    // A right-button press on a friend row, at `globalPos`.
    void friendContextRequested(qint64 uid, QPoint globalPos);

private:
    int rowCount() const override { return int(m_rows.size()); }
    QString rowKey(int row) const override;
    int measureRow(int row, int width) override;
    void paintRow(QPainter &p, int row, const QRect &rect) override;
    qint64 rowId(int row) const override;
    void onRowClicked(int row) override;
    void onRowRightPressed(int row, QPoint globalPos) override;
    bool hoverFrozen() const override;

    void paintFixed(QPainter &p, int index, const QRect &rect);
    void paintHeader(QPainter &p, const QString &letter, const QRect &rect);
    void paintFriend(QPainter &p, int row, const contactindex::Entry &e, const QRect &rect);

    QList<contactindex::Entry> m_friends;
    QList<Row> m_rows;
    bool m_newRequest = false;
    std::optional<qint64> m_selected;
};
