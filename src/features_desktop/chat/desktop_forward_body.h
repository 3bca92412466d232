#pragma once
// The body of the "转发" popup: the user's conversations, friends and groups in one
// searchable list; ticked rows become forward targets when "发送" is pressed. It forwards
// nothing itself: the message menu and the multi-select bar take the targets.
#include "core/forward/forward_targets.h"
#include "widgets/painted_row_list.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QWidget>
#include <functional>

class QLabel;
class RowTints;
class QLineEdit;
class QToolButton;
class ForwardSendButton;

class DesktopForwardList : public PaintedRowList
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    explicit DesktopForwardList(QWidget *parent = nullptr);

    void setRows(QList<ForwardItem> rows, const QSet<QString> &selected);
    const QList<ForwardItem> &rows() const { return m_rows; }
    QColor targetBackground(int row) const override;
    // Plain rows (the phone's sheet): white unless ticked, without the hover and pinned tints.
    void setPlainRows(bool on);
    // A row's id: the peer's uid, or the negated group id.
    static qint64 idOf(const ForwardItem &item) { return item.isGroup ? -item.targetId : item.targetId; }

signals:
    void rowToggled(const QString &key);

private:
    int rowCount() const override { return int(m_rows.size()); }
    QString rowKey(int row) const override { return m_rows[row].key; }
    int measureRow(int, int) override { return kRowHeight; }
    void paintRow(QPainter &p, int row, const QRect &rect) override;
    qint64 rowId(int row) const override { return idOf(m_rows[row]); }
    void onRowClicked(int row) override { emit rowToggled(m_rows[row].key); }
    void retintAll();

    QList<ForwardItem> m_rows;
    QSet<QString> m_selected;
    bool m_plain = false;
    RowTints *m_checks; // the round check fills over 120 ms
};

class DesktopForwardBody : public QWidget
{
    Q_OBJECT
public:
    using OnSubmit = std::function<void(QList<ForwardTarget>)>;
    explicit DesktopForwardBody(OnSubmit onSubmit, QWidget *parent = nullptr);

    // Shows the popup ("转发", 520–620 × 560–720, with the back button) and answers the
    // chosen targets; empty when it was closed without them. With the messages it forwards
    // named, it closes without targets once all of them were recalled, deleted or burnt.
    static QCoro::Task<QList<ForwardTarget>> pick(QWidget *context, qint64 convId = 0, QStringList msgIds = {});

    // State, for the popup's owner and tests.
    QLineEdit *searchField() const { return m_search; }
    DesktopForwardList *list() const { return m_list; }
    const QList<ForwardItem> &allItems() const { return m_items; }
    QSet<QString> selectedKeys() const { return m_selected; }
    QString footerText() const;
    bool canSend() const;
    bool isSending() const { return m_sending; }
    void toggle(const QString &key);
    // The "发送" button's action.
    void submit();
    void setOnSubmit(OnSubmit onSubmit) { m_onSubmit = std::move(onSubmit); }
    // The popup or sheet holding this body closes without targets once every message of
    // `msgIds` is gone from the conversation.
    void closeWhenGone(qint64 convId, QStringList msgIds);

private:
    void rebuild();
    void refilter();
    void updateFooter();

    OnSubmit m_onSubmit;
    QList<ForwardItem> m_items;
    QSet<QString> m_selected;
    bool m_sending = false;
    QLineEdit *m_search;
    QToolButton *m_clear;
    DesktopForwardList *m_list;
    QLabel *m_count;
    ForwardSendButton *m_send;
};
