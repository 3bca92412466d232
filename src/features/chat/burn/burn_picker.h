#pragma once
// Burn-after-reading: the bottom sheet that picks a conversation's duration, and applying
// the choice (stored in the local conversation row, announced by a local tip line).
#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <optional>

class QPushButton;
class QVariantAnimation;

namespace mobile {

// The wheel: one option per 44 px row, the chosen one in the middle band. Dragging or the
// mouse wheel turns it and it settles on a row; a tap on a row turns to it; Up/Down too.
class BurnWheel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 44;
    // `rowHeight` and `textPx` (the chosen row's text is 2 px larger and semi-bold) suit
    // the desktop dialog's tighter wheel.
    explicit BurnWheel(QStringList labels, QWidget *parent = nullptr, int rowHeight = RowHeight, int textPx = 16);
    int selectedIndex() const { return m_index; }
    void setSelectedIndex(int index); // animated
    int count() const { return int(m_labels.size()); }

signals:
    void selectedChanged(int index);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void settle();
    void animateTo(qreal offset);

    QStringList m_labels;
    int m_rowHeight;
    int m_textPx;
    int m_index = 0;
    qreal m_offset = 0; // index × RowHeight while at rest
    qreal m_pressOffset = 0;
    int m_pressY = 0;
    bool m_dragged = false;
    bool m_pressed = false;
    QVariantAnimation *m_anim = nullptr;
};

// The sheet's content: handle, "阅后即焚时长", the wheel and "取消" / "确定". The wheel always
// starts on "关闭". "确定" closes the sheet with the seconds, "取消" with nothing.
class BurnPicker : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Height = 320;
    static const QList<int> &options(); // 0, 3, 5, 10, 15, 30, 60
    static QString labelOf(int seconds); // "关闭", "3 秒", …

    explicit BurnPicker(QWidget *parent = nullptr);
    BurnWheel *wheel() const { return m_wheel; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }

    // Shows the sheet over `context`'s window; the chosen seconds, none when cancelled.
    static QCoro::Task<std::optional<int>> open(QWidget *context);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    BurnWheel *m_wheel;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
};

namespace burn {
// The tip a change from `oldSeconds` to `seconds` adds to the conversation, if any.
std::optional<QString> tipFor(qint64 oldSeconds, qint64 seconds);
// Stores `seconds` for the conversation and adds the tip; true when a tip was added.
bool applyChoice(qint64 convId, qint64 oldSeconds, qint64 seconds);
} // namespace burn

} // namespace mobile
