#pragma once
#include "widgets/app_navigator.h"

#include <QEasingCurve>
#include <functional>

class QVariantAnimation;

// The white rounded card of a dialog; it paints itself so that its children stay plain.
class DialogCard : public QWidget
{
    Q_OBJECT
public:
    explicit DialogCard(QWidget *parent = nullptr, int radius = 12);
    int radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_radius;
};

// A modal dialog on the navigator's overlay layer: a painted dim barrier over the window
// and a card in its middle. A click on the barrier dismisses it (when allowed) with no
// result, and so does the back; subclasses map the back and Enter to their own results.
class DialogOverlay : public ModalOverlay
{
    Q_OBJECT
public:
    struct Enter
    {
        int durationMs = 160;
        qreal fromScale = 0.98;
        QEasingCurve opacityCurve = QEasingCurve::OutCubic;
        QEasingCurve scaleCurve = QEasingCurve::OutCubic;
    };
    // The card's size for a given window size.
    using Sizer = std::function<QSize(QSize window)>;

    DialogOverlay(QColor barrier, QWidget *parent = nullptr);

    DialogCard *card() const { return m_card; }
    void setBarrierDismissible(bool on) { m_barrierDismissible = on; }
    bool barrierDismissible() const { return m_barrierDismissible; }
    void setSizer(Sizer sizer) { m_sizer = std::move(sizer); }
    void setEnter(const Enter &enter) { m_enter = enter; }
    // The widget that takes the keyboard focus once the dialog is shown. By default, and when
    // it is a container that takes no keys itself, the dialog's one text field for typing
    // takes them, else the overlay.
    void setInitialFocus(QWidget *w) { m_initialFocus = w; }
    // The one visible, editable text field of the card; null with none or several.
    QWidget *typingField() const;
    QRect cardGeometry() const;
    // The back keys: onEscape().
    bool dismissByBack() override;

    // Turns enter animations off (screenshots and timing-free tests).
    static void setAnimationsEnabled(bool on);
    static bool animationsEnabled();

    // Card width for a requested width between bounds (`upperShare` of the window width).
    static int clampWidth(int requested, int lower, qreal upperShare, int windowWidth);
    // Height a laid-out card needs at width `w`, capped.
    static int heightFor(const QWidget *card, int w, int cap);

signals:
    void dismissed();

protected:
    // The back (Esc, Alt+Left) reached the dialog: true when it closed. By default it closes
    // as a tap outside would; a dialog with answers of its own maps it to one, or refuses.
    virtual bool onEscape() { return dismissByBarrier(); }
    // Enter (main or keypad) pressed, not repeated. Return true when handled.
    virtual bool onEnter() { return false; }
    // A key the dialog handles itself: true when consumed (field event filters call this).
    bool handleKey(QKeyEvent *e);
    // Dismissed with no result, when a tap on the barrier may do that.
    bool dismissByBarrier();
    // Re-sizes and centres the card (after its content changed height).
    void layoutCard();

    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void applyProgress(qreal t);
    void takeInitialFocus();
    // Text typed while another widget of the dialog holds the keys (a list clicked, a
    // button) goes on in the typing field; true when it did.
    bool forwardTyping(QKeyEvent *e);

    QColor m_barrier;
    DialogCard *m_card;
    bool m_barrierDismissible = true;
    Sizer m_sizer;
    Enter m_enter;
    QPointer<QWidget> m_initialFocus;
    QVariantAnimation *m_anim = nullptr;
    qreal m_scale = 1.0;
    bool m_started = false;
};
