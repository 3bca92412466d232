#pragma once
// The chat room's camera page: the live preview over the whole page, a close button at the
// top left and at the bottom the shutter (拍照) or the record button (小视频), which starts a
// clip and ends it on the next tap or at the length limit, with the time recorded above it.
// Open it with AppNavigator::pushForResult: the page pops with the file's path (a QString),
// or with nothing when closed or when the camera failed (a toast says so).
#include <QCoro/QCoroTask>
#include <QWidget>

class CameraCapture;
class QAbstractButton;
class QLabel;

namespace mobile {

class CameraCapturePage : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { Photo, Video };
    CameraCapturePage(Mode mode, int photoQuality, QWidget *parent = nullptr);
    ~CameraCapturePage() override;

    Mode mode() const { return m_mode; }
    CameraCapture *camera() const { return m_camera; }
    QAbstractButton *shutter() const { return m_shutter; }
    QAbstractButton *closeButton() const { return m_close; }
    // "00:07" while recording.
    QString timeText() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void showTime(const QString &text);
    void placeTime();
    void shutterPressed();
    QCoro::Task<void> capturePhoto();
    QCoro::Task<void> finishClip();
    void done(const QString &path, const QString &failure);

    Mode m_mode;
    int m_quality;
    CameraCapture *m_camera;
    QAbstractButton *m_shutter;
    QAbstractButton *m_close;
    QLabel *m_time;
    class QTimer *m_clock;
    bool m_busy = false;
};

} // namespace mobile
