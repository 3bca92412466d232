#pragma once
#include <QLabel>

// A word-wrapped plain-text label for a short message (a question, a notice) whose width
// follows its window: its lines end where linebreaks::placed() puts them at the width it gets.
class PlacedLabel : public QLabel
{
public:
    explicit PlacedLabel(const QString &text, QWidget *parent = nullptr);
    // The message as given (text() is the message with its line ends).
    QString message() const { return m_message; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    int textWidth(int width) const;
    QString m_message;
};
