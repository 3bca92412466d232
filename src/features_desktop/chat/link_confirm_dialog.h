#pragma once
#include "widgets/dialog_overlay.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class QPushButton;

// The question before a link from a message leaves for the browser: a 420 px card with the
// full address. true only for "打开"; "取消", Esc and a click outside answer false; Enter
// alone opens nothing.
class LinkConfirmDialog : public DialogOverlay
{
    Q_OBJECT
public:
    static constexpr int CardWidth = 420;

    explicit LinkConfirmDialog(const QString &link, QWidget *parent = nullptr);
    QPushButton *openButton() const { return m_open; }
    QPushButton *cancelButton() const { return m_cancel; }

    static QCoro::Task<bool> ask(QWidget *context, QString link);
    // A link token of a message (a bubble's, the whole text's): asked, then opened with the
    // system when it is http(s) and `context` is still there; a toast says when no browser
    // took it.
    static QCoro::Task<void> askAndOpen(QPointer<QWidget> context, QString tokenText);

protected:
    bool onEscape() override;

private:
    QPushButton *m_open;
    QPushButton *m_cancel;
};
