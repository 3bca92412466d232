#pragma once
// The comment input of the moments pages: a bottom sheet with a grab handle, the title
// ("评论", or "回复" and the replied name), "发送" (green while the trimmed text is not
// empty) and a field growing from one to four lines. Enter sends, Shift+Enter breaks the line.
#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class QPlainTextEdit;
class QPushButton;

class MomentCommentSheet : public QWidget
{
    Q_OBJECT
public:
    MomentCommentSheet(const QString &replyName, bool isReply, QWidget *parent = nullptr);

    QPlainTextEdit *field() const { return m_field; }
    QPushButton *sendButton() const { return m_send; }
    // Closes the sheet with the trimmed text, when there is one.
    void submit();

    // Shows the sheet over the page of `context`: the trimmed text, or nothing when dismissed.
    static QCoro::Task<std::optional<QString>> ask(QWidget *context, QString replyName, bool isReply);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    QPlainTextEdit *m_field;
    QPushButton *m_send;
};
