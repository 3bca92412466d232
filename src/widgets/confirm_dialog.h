#pragma once
// The mobile interface's yes/no and short-text cards.
#include "widgets/dialog_overlay.h"

#include <QCoro/QCoroTask>
#include <optional>

class QAbstractButton;
class QPlainTextEdit;

// The small centred card: title, a middle part, a divider and "取消" | confirm halves.
class MobileDialog : public DialogOverlay
{
    Q_OBJECT
public:
    static constexpr int ContentMargin = 20; // left and right of the middle part

    MobileDialog(const QString &title, int width, QWidget *parent = nullptr);
    QAbstractButton *cancelButton() const { return m_cancel; }
    QAbstractButton *confirmButton() const { return m_confirm; }

protected:
    // Adds the two halves under `middle` (which may be null).
    void finishLayout(QWidget *middle, const QString &confirmText, QColor confirmColor);

private:
    int m_width;
    QAbstractButton *m_cancel = nullptr;
    QAbstractButton *m_confirm = nullptr;
};

// true = confirm pressed, false = "取消", nullopt = closed by a click outside.
QCoro::Task<std::optional<bool>> showConfirmDialog(QWidget *context, QString title, QString content,
                                                   QString confirmText, bool confirmDestructive = false);

// The entry trimmed (possibly empty) on confirm; nullopt on "取消" or a click outside.
QCoro::Task<std::optional<QString>> showInputDialog(QWidget *context, QString title, QString hintText,
                                                    QString confirmText, QString initialText = QString());

// The input card itself (exposed for tests).
class InputDialog : public MobileDialog
{
    Q_OBJECT
public:
    InputDialog(const QString &title, const QString &hint, const QString &confirmText, const QString &initial,
                QWidget *parent = nullptr);
    QPlainTextEdit *field() const { return m_field; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();
    QPlainTextEdit *m_field;
};

class ConfirmDialog : public MobileDialog
{
    Q_OBJECT
public:
    static constexpr int Width = 280;
    // `text` as the card shows it `width` px wide (linebreaks::placed): no line ends inside a
    // 《title》, and none of a few characters is left alone.
    static QString withoutWidow(const QString &text, const QFont &font, int width);

    ConfirmDialog(const QString &title, const QString &content, const QString &confirmText, bool destructive,
                  QWidget *parent = nullptr);
};
