#pragma once
#include <QColor>
#include <QPixmap>
#include <QRegularExpression>
#include <QWidget>

class QLabel;
class QLineEdit;

// The mobile forms' one-line field: a filled rounded box (no border line) with a grey
// 18 px icon in a 48 px square at its start (none for a null icon), the hint and the text at 14 px. An obscured
// field shows "•" for every character.
class MobileTextField : public QWidget
{
    Q_OBJECT
public:
    struct Style
    {
        QColor fill = Qt::white;
        int radius = 10;
        int verticalPadding = 12;
        bool obscured = false;
    };

    MobileTextField(const QPixmap &icon, const QString &hint, const Style &style, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QString text() const;
    void setText(const QString &text);
    void setIcon(const QPixmap &icon);
    void setHint(const QString &hint);
    QString hint() const;

    // Keeps only characters matching `allowedChar` (tested one code point at a time) as they
    // are typed or pasted, and at most `maxLength` of them (-1: no limit), counted as the
    // user sees them (an emoji is one).
    void setCharacterFilter(const QRegularExpression &allowedChar, int maxLength = -1);
    // What the filter leaves of `text`.
    static QString filtered(const QString &text, const QRegularExpression &allowedChar, int maxLength);
    // Characters as the user sees them.
    static int characterCount(const QString &text);

    static constexpr int kHeight = 48;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void applyFilter();

    Style m_style;
    QLabel *m_icon;
    QLineEdit *m_edit;
    QRegularExpression m_allowed;
    int m_maxLength = -1;
    QString m_accepted; // the text as last let through
};
