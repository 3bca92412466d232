#pragma once
// The mention list of the desktop input: a 260 x 260 card floating above the toolbar with
// everyone first, then the matching members; it closes when the pointer leaves it.
#include "core/models/mention_candidates.h"

#include <QWidget>
#include <functional>

class QScrollArea;

class MentionPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Side = 260, RowHeight = 50;
    explicit MentionPanel(QWidget *parent = nullptr);

    void setRows(QList<MentionCandidate> rows);
    const QList<MentionCandidate> &rows() const { return m_rows; }
    std::function<void(const MentionCandidate &)> onSelect;
    std::function<void()> onPointerLeft;
    // The list's widget, for clicks in tests.
    QWidget *list() const { return m_list; }

protected:
    void paintEvent(QPaintEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    QList<MentionCandidate> m_rows;
    QScrollArea *m_scroll;
    QWidget *m_list;
};
