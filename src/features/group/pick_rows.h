#pragma once
// Pieces the mobile group pickers share: a painted list of people under letter headers with
// a round tick in front of each, and the green app-bar button with its busy ring.
#include "widgets/touch_list_view.h"

#include <QColor>
#include <QList>
#include <QPushButton>
#include <QSet>
#include <QString>

class Spinner;

namespace mobile {

class PickRows : public TouchListView
{
    Q_OBJECT
public:
    struct Style
    {
        int header = 24;       // letter header above the first row of a letter
        int row = 52;          // a row without its divider
        double divider = 0.5;  // under every row
        int avatar = 36;
        int mark = 22;         // the round tick
        int sectionGap = 0;    // after the last row of a letter
        QColor tick = QColor(0x07, 0xC1, 0x60);
        bool avatarShadow = false;
    };
    struct Entry
    {
        qint64 id = 0;
        QString name;
        QString avatar;
        QString letter;
        bool operator==(const Entry &) const = default;
    };

    explicit PickRows(const Style &style, QWidget *parent = nullptr);

    // Rows in the order given; a header stands above a row whose letter differs from the
    // row above it (and above the first).
    void setEntries(QList<Entry> entries);
    const QList<Entry> &entries() const { return m_entries; }
    void setTicked(QSet<qint64> ids);
    bool isTicked(qint64 id) const { return m_ticked.contains(id); }
    // Taps do nothing while off (a request runs).
    void setInteractive(bool on) { m_interactive = on; }
    bool startsGroup(int row) const;
    // Scroll offset of each letter's header (the first of each letter).
    QList<QPair<QString, double>> letterOffsets() const;
    // The row of `id`, -1 when not shown.
    int rowOf(qint64 id) const;
    // Brings the row into view and taps it as a finger would (tests).
    void tapRow(int row);

signals:
    void toggled(qint64 id);

private:
    bool endsGroup(int row) const;
    int rowCount() const override { return int(m_entries.size()); }
    QString rowKey(int row) const override;
    QString rowPlaceKey(int row) const override { return QString::number(m_entries[row].id); }
    int measureRow(int row, int width) override;
    void paintRowContent(QPainter &p, int row, const QRect &rect) override;
    void rowTapped(int row, const QPoint &local) override;

    Style m_style;
    QList<Entry> m_entries;
    QList<int> m_heights; // whole pixels: each row starts where its running offset rounds to
    QSet<qint64> m_ticked;
    bool m_interactive = true;
};

// Paints the round tick: a filled disc with a white check, or an empty grey ring.
void paintRoundTick(QPainter &p, const QRectF &r, bool ticked, const QColor &fill);

// The text button at the right of a picker's app bar: green while it can act, grey
// otherwise; a small white ring replaces the label while busy.
class BarActionButton : public QPushButton
{
    Q_OBJECT
public:
    // `widest` sizes the button once (the bar lays its actions out once).
    BarActionButton(const QString &widest, QWidget *parent = nullptr);
    void setLabel(const QString &text);
    // Green and enabled when `active` and not busy.
    void setState(bool active, bool busy);
    bool isBusy() const { return m_busy; }

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    QString m_label;
    bool m_busy = false;
    Spinner *m_ring;
};

// Wraps the button with the bar's right margin, ready for MobileAppBar::addAction.
QWidget *barActionHost(QPushButton *button);

} // namespace mobile
