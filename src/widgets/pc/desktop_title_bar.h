#pragma once
#include <QAbstractButton>
#include <QPoint>
#include <QWidget>

// A window button of a custom title bar: a painted minus, square or cross, shaded while the
// mouse is over it.
class TitleBarButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Icon { Minimize, Maximize, Close };
    TitleBarButton(Icon icon, QSize size, QWidget *parent = nullptr);

    Icon icon() const { return m_icon; }
    bool isHovered() const { return m_hover; }
    // Background and icon colour while hovered (default: a faint shade, icon unchanged).
    void setHoverColors(const QColor &background, const QColor &icon);
    // Uses an outside hover flag instead of its own (title bars share the close button's).
    void setHoverSource(const bool *flag) { m_hoverSource = flag; }
    QSize sizeHint() const override { return m_size; }

signals:
    void hoverChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    bool shaded() const { return m_hoverSource ? *m_hoverSource : m_hover; }

    Icon m_icon;
    QSize m_size;
    bool m_hover = false;
    const bool *m_hoverSource = nullptr;
    QColor m_hoverBg;
    QColor m_hoverIcon;
    int m_iconSize = 14;
};

// Hands a drag that starts on `target` to the window manager and toggles maximisation on
// a double-click there. Installed as an event filter; owned by `target`.
class WindowDragArea : public QObject
{
    Q_OBJECT
public:
    // `doubleClickToggles` false: the area only moves the window (the navigation rail).
    explicit WindowDragArea(QWidget *target, bool doubleClickToggles = true);

protected:
    bool eventFilter(QObject *obj, QEvent *e) override;

private:
    bool m_toggles;
    bool m_pressed = false;
    QPoint m_pressPos;
};

// The 32 px title bar of full-window screens without a session (the QR sign-in page): the
// short product name, then minimise, maximise and close.
class DesktopTitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopTitleBar(const QString &title, QWidget *parent = nullptr);

    TitleBarButton *minimizeButton() const { return m_min; }
    TitleBarButton *maximizeButton() const { return m_max; }
    TitleBarButton *closeButton() const { return m_close; }
    // Whether the mouse is over a close button; one flag for every title bar.
    static bool closeHovered();

    static constexpr int kHeight = 32;

private:
    TitleBarButton *m_min;
    TitleBarButton *m_max;
    TitleBarButton *m_close;
};
