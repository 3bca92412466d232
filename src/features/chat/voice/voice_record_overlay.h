#pragma once
// Hold-to-talk: one recording at a time for the whole process. The room's button starts it
// on a long press and hands every move and the release here; a full-window overlay shows the
// volume, the time left and whether a release would cancel. A release more than 180 px above
// where the press began cancels (the clip is deleted); any other release sends, and the 60th
// second sends by itself (the finger's later release then does nothing).
#include "widgets/app_navigator.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace mobile {

class VoiceRecordView;

class VoiceRecordOverlay : public QObject
{
    Q_OBJECT
public:
    static constexpr int CancelDistance = 180;
    static constexpr int MaxSeconds = 60;
    static constexpr int WarnSeconds = 10;
    static constexpr int TickMs = 1000;
    static constexpr int VolumeMs = 120;
    static constexpr int ZoneEvalMs = 60;

    using SendAction = std::function<void(const QString &path, qint64 durationSeconds)>;

    static VoiceRecordOverlay &instance();

    // The finger's global position when the long press began (the room sets it).
    QPoint startOffset;

    // Starts recording (nothing while one runs) and shows the overlay over `context`'s window
    // at once, while the microphone is still being made ready too. When the recorder cannot
    // start, no overlay shows (or it goes once that is known): a toast over `context` says why.
    void startRecord(QWidget *context, std::function<void()> onCancel, SendAction onSend);
    void updateCancelGesture(const QPoint &globalPos);
    // The release: cancels above the line, else sends.
    void finish(const QPoint &globalPos);
    // The gesture was taken away (the button hidden, the window lost the press).
    void forceCancel();

    bool recording() const { return m_recording; }
    int elapsed() const { return m_elapsed; }
    double volume() const { return m_volume; }
    bool inCancelZone() const { return m_inCancelZone; }
    QString statusText() const;
    QString hintText() const;
    VoiceRecordView *view() const { return m_view; }
    // Tests: one tick of the 1 s timer at once; the timers' period.
    void tick();
    void setTickMs(int ms) { m_tickMs = ms; }

signals:
    void changed();

private:
    VoiceRecordOverlay();
    void autoFinish();
    void hide();
    void cleanup();
    qint64 recordedSeconds() const;

    bool m_recording = false;
    int m_elapsed = 0;
    double m_volume = 0;
    bool m_inCancelZone = false;
    QElapsedTimer m_started;
    QElapsedTimer m_lastUpdate;
    std::function<void()> m_onCancel;
    SendAction m_onSend;
    QTimer m_tickTimer;
    QTimer m_volumeTimer;
    int m_tickMs = TickMs;
    QPointer<VoiceRecordView> m_view;
    QPointer<QWidget> m_context; // where the recording was started
};

// The overlay: a dim layer over the window, a 200 px card (dark grey, red in the cancel
// zone), the microphone or a cross, seven volume bars, the status line and the hint. The
// back cancels the recording as a slide up does; the room stays.
class VoiceRecordView : public QWidget, public BackLayer
{
    Q_OBJECT
public:
    static constexpr int CardWidth = 200;
    explicit VoiceRecordView(QWidget *parent = nullptr);
    void refresh();
    QRect cardRect() const;
    bool dismissByBack() override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QVariantAnimation *m_zone;  // 0 normal .. 1 cancel zone, 80 ms
    QVariantAnimation *m_icon;  // the same for the icon's cross-fade, 150 ms
    bool m_lastZone = false;
};

// The room's "按住 说话" button: a long press records, moves follow the cancel zone, the
// release finishes. Reads "松开 发送" with a blue border while recording. Only the finger ends
// a hold (or the 60th second, or the button going away): a release the window system reports,
// wherever it lands (a popup or another window may hold the mouse by then), or a move that
// shows the button already up; a release made up by the program (a popup taking the grab, a
// menu ending a press) while the finger is down does not.
class HoldToTalkButton : public QWidget
{
    Q_OBJECT
public:
    static constexpr int LongPressMs = 500;
    explicit HoldToTalkButton(QWidget *parent = nullptr);
    ~HoldToTalkButton() override;

    // What a finished clip does (the room's voice send) and what a cancel does.
    VoiceRecordOverlay::SendAction onSend;
    std::function<void()> onCancel;
    QString label() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void longPressed();
    // While this button's recording runs it watches the whole application's mouse.
    void watchMouse(bool on);
    // From the press until the recording's card shows, the press is the back's top layer:
    // a back then ends the press and leaves the room where it is.
    void holdPress(bool on);

    QTimer m_longPress;
    QPointer<QWidget> m_pressLayer;
    QPoint m_pressGlobal;
    bool m_mine = false; // this button started the recording running now
    bool m_watching = false;
    QVariantAnimation *m_look; // 100 ms between the two looks
};

} // namespace mobile
