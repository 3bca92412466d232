#pragma once
// A text from outside in a page (a group's notice, a signature): cut to a block first
// (showntext::kBlock unless told), wrapped anywhere a line is full (a word without blanks
// never widens the page), laid out once per width and only drawn by a paint. Plain text only.
#include "utils/shown_text.h"

#include <QWidget>

#include <array>
#include <memory>

class QTextLayout;

class WrappedText : public QWidget
{
    Q_OBJECT
public:
    explicit WrappedText(QWidget *parent = nullptr);
    ~WrappedText() override;

    void setText(const QString &text, showntext::Limit limit = showntext::kBlock);
    // What is shown: the text as cut.
    QString text() const { return m_text; }
    void setColor(const QColor &color);
    // Lines this many times their natural height apart (1 by default).
    void setLineHeight(qreal factor);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The layout at `width`, made unless one of the last two widths; first in m_laid after.
    QTextLayout *layoutAt(int width) const;
    void forgetLayouts();

    QString m_text;
    QColor m_color;
    qreal m_lineHeight = 1.0;
    struct Laid
    {
        std::unique_ptr<QTextLayout> layout;
        int width = -1;
        int height = 0;
    };
    mutable std::array<Laid, 2> m_laid;
};
