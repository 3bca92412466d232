#pragma once
// Parts shared by the new-friends and block-list popups: one-line texts that end in an
// ellipsis, the outlined row button, and the body that shows a spinner, an empty text or
// the rows with their dividers.
#include <QAbstractButton>
#include <QList>
#include <QWidget>

// Rows are widgets: a popup lists at most this many (the first ones the server sent).
inline constexpr int kMaxPopupRows = 300;

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class QLabel;

// One line of plain text, cut with "…" to the width it gets.
class RowText : public QWidget
{
    Q_OBJECT
public:
    RowText(const QString &text, qreal pixelSize, QFont::Weight weight, QColor color, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
    QColor m_color;
};

// A white button with a 1 px border; shaded while the pointer is over it.
class RowOutlineButton : public QAbstractButton
{
    Q_OBJECT
public:
    RowOutlineButton(const QString &label, QColor text, QColor border, QSize size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    QColor m_text;
    QColor m_border;
    bool m_hover = false;
};

// The body of a list popup: a spinner while loading, else the rows separated by 1 px
// dividers indented 16 px at both ends. Without rows it shows the empty text, centred in
// the body or, with `emptyTop` set, that far below the top of the list.
class PopupRowList : public QWidget
{
    Q_OBJECT
public:
    PopupRowList(const QString &emptyText, int verticalPadding, int emptyTop = -1, QWidget *parent = nullptr);

    void showLoading();
    // Takes the rows (the old ones are deleted).
    void setRows(const QList<QWidget *> &rows);
    bool isLoading() const { return m_loading; }
    QList<QWidget *> rows() const { return m_rows; }
    QLabel *emptyLabel() const { return m_emptyLabel; }

signals:
    // New rows are shown.
    void rowsChanged();

private:
    QStackedLayout *m_stack;
    QWidget *m_spinnerPage;
    QWidget *m_emptyPage;
    QScrollArea *m_scroll;
    QLabel *m_pageEmptyLabel;
    QLabel *m_emptyLabel; // the one in use
    QString m_emptyText;
    int m_padding;
    int m_emptyTop;
    bool m_loading = false;
    QList<QWidget *> m_rows;
};
