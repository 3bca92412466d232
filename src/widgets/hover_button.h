#pragma once
#include <QAbstractButton>
#include <QColor>

class QVariantAnimation;

// The desktop dialogs' button: a bold label on a rounded background that darkens while the
// mouse is over it. A disabled button shows its disabled colour and an arrow cursor.
class HoverButton : public QAbstractButton
{
    Q_OBJECT
public:
    HoverButton(const QString &label, QColor background, QColor foreground, QWidget *parent = nullptr);

    void setColors(QColor background, QColor foreground);
    void setDisabledBackground(QColor c) { m_disabledBg = c; update(); }
    bool isHovered() const { return m_hover; }
    // The background now painted (animated between normal and hover).
    QColor currentBackground() const { return m_current; }

    // Lightness lowered by 0.06 in HSL (not below 0).
    static QColor darken(QColor c);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void setHover(bool on);
    void animateTo(QColor target);

    QColor m_bg;
    QColor m_fg;
    QColor m_disabledBg{0xBD, 0xBD, 0xBD};
    QColor m_current;
    bool m_hover = false;
    QVariantAnimation *m_anim;
};
