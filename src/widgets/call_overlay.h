#pragma once
// The floating call bubble: a minimised incoming-call or voice call page, above every
// page, showing the answer time left or the call duration, with a tap to reopen the page
// and a hang-up button. At most one exists.
#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;

class CallMiniBubble : public QWidget
{
    Q_OBJECT
public:
    struct Spec {
        QString title;
        std::function<int()> value;              // the seconds value it follows
        std::function<QString(int)> format;
        std::function<void()> onTap;
        std::function<void()> onHangup;
    };
    static constexpr int kWidth = 220;
    static constexpr int kHeight = 56;
    static constexpr int kIconSize = 22;
    static constexpr int kHangupIconSize = 20;
    static constexpr QRgb kIconColor = 0xFF19C37D;

    explicit CallMiniBubble(Spec spec, QWidget *parent = nullptr);

    // The stored (unclamped) position and the displayed one.
    QPoint storedPos() const { return m_pos; }
    void place();
    QString valueText() const;
    QString titleText() const;
    void tap();
    void pressHangup();
    void dragBy(QPoint delta);

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void onValueChanged();

    Spec m_spec;
    QPoint m_pos{20, 420};
    bool m_fired = false;
    int m_lastValue = 0;
    QLabel *m_title = nullptr;
    QLabel *m_value = nullptr;
    QWidget *m_hangup = nullptr;
    QPoint m_pressAt;
    bool m_dragging = false;
};

class CallOverlayController
{
public:
    static CallOverlayController &instance();
    // Replaces any bubble by a new one in the navigator that shows `context`.
    void show(QWidget *context, CallMiniBubble::Spec spec);
    // Removes the bubble, if any.
    void hide();
    CallMiniBubble *bubble() const { return m_bubble; }

private:
    QPointer<CallMiniBubble> m_bubble;
};
