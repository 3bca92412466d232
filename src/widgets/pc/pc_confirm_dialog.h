#pragma once
#include "widgets/dialog_overlay.h"

#include <QCoro/QCoroTask>
#include <optional>

class HoverButton;

struct PcConfirmOptions
{
    QString confirmText = QStringLiteral("确定");
    bool confirmDestructive = false; // red confirm button instead of blue
    bool barrierDismissible = true;
    int width = 420;
};

// Desktop yes/no card: Enter confirms, Esc cancels.
class PcConfirmDialog : public DialogOverlay
{
    Q_OBJECT
public:
    PcConfirmDialog(const QString &title, const QString &content, const PcConfirmOptions &opts,
                    QWidget *parent = nullptr);
    HoverButton *cancelButton() const { return m_cancel; }
    HoverButton *confirmButton() const { return m_confirm; }

protected:
    bool onEscape() override;
    bool onEnter() override;

private:
    HoverButton *m_cancel;
    HoverButton *m_confirm;
};

// true = confirmed, false = cancelled (button or Esc), nullopt = closed by a click outside.
// Callers act only on true.
QCoro::Task<std::optional<bool>> showPcConfirmDialog(QWidget *context, QString title, QString content,
                                                     PcConfirmOptions opts = {});
