#pragma once
#include "widgets/pressable.h"
#include "widgets/switch_cell.h"

#include <QAbstractButton>

class QHBoxLayout;
class QLineEdit;
class QToolButton;

class QVariantAnimation;
class Spinner;
class ToggleSwitch;

// The outlined red button of a destructive action ("删除并退出"), 40 px high.
class PcDangerButton : public QAbstractButton
{
    Q_OBJECT
public:
    PcDangerButton(const QString &label, std::function<void()> onPressed, int width, QWidget *parent = nullptr);
    bool isHovered() const { return m_hover; }
    bool isTinted() const { return m_hover || isDown(); }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    void retint();
    bool m_hover = false;
    qreal m_tint = 0; // 0 = plain, 1 = tinted (animated over 120 ms)
    QVariantAnimation *m_anim;
};

// A 46 px desktop settings row: the title and a switch; a click anywhere asks once for the
// negated value. The owner stores it and calls setValue.
class PcSwitchRow : public SwitchCell
{
    Q_OBJECT
public:
    PcSwitchRow(const QString &title, bool value, std::function<void(bool)> onChanged, QWidget *parent = nullptr);
};

// A green button with a white label ("保存", "完成", "下一步"), grey while it cannot be
// pressed. While busy a small white ring replaces the label and it takes no clicks. A
// width of 0 lets it stretch.
class PcBusyButton : public QAbstractButton
{
    Q_OBJECT
public:
    PcBusyButton(const QString &label, int width, int height, qreal radius, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // The fill while busy (grey unless set).
    void setBusyFill(QColor c) { m_busyFill = c; }
    // The fill now painted.
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    Spinner *m_spinner;
    qreal m_radius;
    QColor m_busyFill;
    bool m_busy = false;
};

// The green "搜索" button of the desktop search bars; it stays green while busy.
class PcSearchButton : public PcBusyButton
{
    Q_OBJECT
public:
    explicit PcSearchButton(QWidget *parent = nullptr);
};

namespace pcsearch {

// The grey magnifier and a frameless 13 px field after it in `row`; the field stretches.
QLineEdit *addField(QHBoxLayout *row, QWidget *parent, const QString &placeholder);
// The round grey "×" that clears a search field; hidden until there is text.
QToolButton *clearButton(QWidget *parent);

} // namespace pcsearch
