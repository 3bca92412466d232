#pragma once
#include "widgets/dialog_overlay.h"

#include <QCoro/QCoroTask>
#include <optional>

class HoverButton;
class QLabel;
class QPlainTextEdit;

struct PcTextInputOptions
{
    QString title{};
    QString hintText{};
    QString confirmText{};
    QString initialText{};
    int maxLength = 60;           // characters as the user sees them
    int maxLines = 1;             // 1 = single-line field
    bool allowEmptyConfirm = false;
};

// Desktop short-text prompt with a character counter and a length limit. Enter confirms
// (Shift+Enter breaks the line in a multi-line field), Esc cancels.
class PcTextInputDialog : public DialogOverlay
{
    Q_OBJECT
public:
    explicit PcTextInputDialog(const PcTextInputOptions &opts, QWidget *parent = nullptr);

    QPlainTextEdit *field() const { return m_field; }
    QLabel *counter() const { return m_counter; }
    HoverButton *cancelButton() const { return m_cancel; }
    HoverButton *confirmButton() const { return m_confirm; }
    bool isOk() const { return m_ok; }

protected:
    bool onEscape() override;
    bool onEnter() override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void onTextChanged();
    void syncOk();
    void confirm();
    void fitField();

    PcTextInputOptions m_opts;
    QPlainTextEdit *m_field;
    QLabel *m_counter;
    HoverButton *m_cancel;
    HoverButton *m_confirm;
    bool m_ok = false;
    bool m_trimming = false;
    // The last edit of the document: where it inserted and how many characters.
    int m_editAt = 0;
    int m_editAdded = 0;
};

// The entered text trimmed at both ends, or nullopt when cancelled (button, Esc, click outside).
QCoro::Task<std::optional<QString>> showPcTextInputDialog(QWidget *context, PcTextInputOptions opts);
