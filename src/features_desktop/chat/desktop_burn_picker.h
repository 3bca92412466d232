#pragma once
// The desktop burn-after-reading picker: a 360 x 380 card over the window with a wheel of
// durations that always starts on 关闭; 确定 answers the seconds, 取消 or a click outside nothing.
#include "widgets/dialog_overlay.h"

#include <QCoro/QCoroTask>
#include <optional>

class QPushButton;
namespace mobile {
class BurnWheel;
}

class BurnPickerPc : public DialogOverlay
{
    Q_OBJECT
public:
    explicit BurnPickerPc(QWidget *parent = nullptr);
    mobile::BurnWheel *wheel() const { return m_wheel; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }

    // The chosen seconds; none when cancelled or dismissed.
    static QCoro::Task<std::optional<int>> open(QWidget *context);

protected:
    bool onEscape() override;
    bool onEnter() override;

private:
    void confirm();

    mobile::BurnWheel *m_wheel;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
};
