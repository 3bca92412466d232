#pragma once
#include <QColor>
#include <QFont>
#include "core/db/message_dao.h"
#include "widgets/virtual_list_view.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedLayout;
class QToolButton;
class PcSearchButton;

// The found messages: avatar, sender, date and the excerpt with the keyword highlighted.
class SearchResultList : public VirtualListView, private VirtualListDelegate
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 62;

    // How rows look: the desktop popup's by default (hover tint, keyword on a pale-yellow
    // chip); mobile() gives white rows that darken while pressed, a 40 px avatar and the
    // keyword in green semi-bold.
    struct Look
    {
        int avatar = 34;
        int textLeft = 54; // where the text and the dividers start
        QColor row;        // the rows' background; none when invalid
        QColor hover = QColor(0xF7, 0xF7, 0xF7);
        QColor pressed;    // none when invalid
        QColor excerpt = QColor(0x66, 0x66, 0x66);
        QColor keyword = Qt::black;
        QFont::Weight keywordWeight = QFont::Bold;
        QColor keywordChip = QColor(0xFF, 0xF1, 0xA8); // none when invalid

        static Look mobile();
    };

    explicit SearchResultList(QWidget *parent = nullptr);
    void setLook(const Look &look);
    const Look &look() const { return m_look; }
    void setResults(const QList<MessageSearchHit> &hits, const QString &keyword);
    const QList<MessageSearchHit> &results() const { return m_hits; }
    // "yyyy-MM-dd HH:mm" in local time; empty for a time that is no sane millisecond value.
    static QString dateText(qint64 ms);
    // How a row writes its time; dateText when unset.
    std::function<QString(qint64)> timeText;

signals:
    void picked(int row);

private:
    int rowCount() const override { return int(m_hits.size()); }
    QString rowKey(int row) const override;
    QString rowPlaceKey(int row) const override { return m_hits[row].msgId; }
    int measureRow(int, int) override { return RowHeight; }
    void paintRow(QPainter &painter, int row, const QRect &rect) override;
    bool rowMouseEvent(int row, QMouseEvent *event, const QPoint &local) override;
    void rowPressAborted(int) override;
    Qt::CursorShape rowCursor(int, const QPoint &) override { return Qt::PointingHandCursor; }
    void rowLeft(int row) override;

    Look m_look;
    QList<MessageSearchHit> m_hits;
    QString m_keyword;
    int m_hover = -1;
    int m_press = -1;
};

// The body of the chat-record search popup: the search field and button over the results.
// Searches only on Enter or "搜索"; a picked row closes the popup with its local order.
class SearchChatRecordBodyPC : public QWidget
{
    Q_OBJECT
public:
    SearchChatRecordBodyPC(qint64 targetId, bool isGroup, QWidget *parent = nullptr);

    qint64 convId() const { return m_convId; }
    QLineEdit *field() const { return m_field; }
    QToolButton *clearButton() const { return m_clear; }
    PcSearchButton *searchButton() const { return m_button; }
    SearchResultList *results() const { return m_list; }
    QString keyword() const { return m_keyword; }
    bool isLoading() const { return m_loading > 0; }
    // The grey line shown without results ("" while results show).
    QString emptyText() const;
    // Searches the field's text (what Enter and "搜索" do).
    QCoro::Task<void> search();
    // A row was picked: closes the popup with its local order; nothing for a row without one.
    void jumpToRecord(int row);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> runSearch(QString text);
    void onTextChanged(const QString &text);
    void clearField();
    void showResults(const QList<MessageSearchHit> &hits);
    void refresh();

    qint64 m_convId;
    bool m_isGroup;
    QLineEdit *m_field;
    QToolButton *m_clear;
    PcSearchButton *m_button;
    QStackedLayout *m_stack;
    QLabel *m_empty;
    SearchResultList *m_list;
    QString m_keyword;
    int m_loading = 0; // searches under way
};

class SearchChatRecordPopupPC
{
public:
    // The local order of the picked message, or none when the popup was left without one.
    static QCoro::Task<std::optional<qint64>> show(QWidget *context, qint64 targetId, bool isGroup);
    // The drawers' search: when a message is picked and `drawer` is still there, `onClose`,
    // then `onJumpToSeq` with its local order.
    static QCoro::Task<void> pickAndJump(QWidget *drawer, qint64 targetId, bool isGroup, std::function<void()> onClose,
                                         std::function<void(qint64)> onJumpToSeq);
};
