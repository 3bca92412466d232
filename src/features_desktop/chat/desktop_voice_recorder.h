#pragma once
// Hold-to-talk on the chat input's voice button: pressing records, releasing sends, moving
// off the button while held turns the release into a cancel. While recording a card with a
// live volume meter floats in the middle of the window.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class ChatToolButton;

// The six growing strokes of the volume meter (60 x 40); they may rise above the box.
class VolumeBars : public QWidget
{
    Q_OBJECT
public:
    explicit VolumeBars(QWidget *parent = nullptr);
    void setVolume(double volume);
    void setColor(QColor color);
    double volume() const { return m_volume; }
    // Height of stroke `i` (0 … 5) for a box `h` high at `volume`.
    static double strokeHeight(int i, double h, double volume);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double m_volume = 0;
    QColor m_color;
};

// The card in the window's middle: icon, meter and hint, green while recording, red while
// the release will cancel.
class RecordingHud : public QWidget
{
    Q_OBJECT
public:
    explicit RecordingHud(QWidget *parent = nullptr);
    void setMode(bool cancel, double volume);
    bool isCancel() const { return m_cancel; }
    QString hint() const;
    VolumeBars *bars() const { return m_bars; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    class QLabel *m_icon;
    VolumeBars *m_bars;
    class QLabel *m_text;
    bool m_cancel = false;
};

class DesktopVoiceRecorder : public QObject
{
    Q_OBJECT
public:
    // `send` gets the finished clip's path.
    DesktopVoiceRecorder(ChatToolButton *button, std::function<void(QString)> send, QObject *parent = nullptr);
    ~DesktopVoiceRecorder() override;

    bool isHeld() const { return m_state != State::Idle; }
    bool isRecording() const { return m_state == State::Recording; }
    bool cancelOnRelease() const { return m_cancelOnRelease; }
    // The layer over the window while the card shows, else null.
    QWidget *hudLayer() const { return m_layer; }
    RecordingHud *hud() const { return m_hud; }

    void press();
    void release();
    // The pointer is over the button (true) or off it (false) while held.
    void setPointerInside(bool inside);
    // The input goes away or shows another conversation: any recording is thrown away.
    void cancel();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class State { Idle, Starting, Recording };
    void startNow();
    // Back to idle, card and poll gone; whether a recording had started.
    bool endHold();
    void showHud();
    void hideHud();
    void pollVolume();
    void refreshButton();

    QPointer<ChatToolButton> m_button;
    std::function<void(QString)> m_send;
    State m_state = State::Idle;
    bool m_started = false; // the recorder accepted the start
    bool m_cancelOnRelease = false;
    double m_volume = 0;
    QTimer m_volumeTimer;
    QPointer<QWidget> m_layer;
    QPointer<RecordingHud> m_hud;
};
