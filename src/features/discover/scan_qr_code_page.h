#pragma once
#include <QCoro/QCoroTask>
#include <QSet>
#include <QWidget>

class QrCamera;
class QToolButton;
class QVariantAnimation;

// The QR scanner: the camera fills the page behind a dark mask with a clear square window,
// green corners and a sweeping scan line. A desktop sign-in code opens the confirmation
// page (scanning resumes when it closes; the same code does not open it again); a user card
// replaces the scanner with that user's profile; anything else is refused and the scanner
// closes a second later. A picture from the album may hold a user card only. Without a
// camera the mask, the album and the own code stay available.
class ScanQRCodePage : public QWidget
{
    Q_OBJECT
public:
    explicit ScanQRCodePage(QWidget *parent = nullptr);
    ~ScanQRCodePage() override;

    bool isHandling() const { return m_handling; }
    bool torchOn() const { return m_torchOn; }
    QrCamera *camera() const { return m_camera; }
    QToolButton *backButton() const { return m_back; }
    QWidget *albumAction() const { return m_album; }
    QWidget *torchAction() const { return m_torch; }
    QWidget *myQrAction() const { return m_myQr; }
    // The scanning window for a page of this size.
    static QRect scanWindow(QSize page);

    // A code read by the camera.
    void onDetect(const QString &text);
    QCoro::Task<void> pickFromGallery();
    QCoro::Task<void> toggleTorch();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    QCoro::Task<void> handleQrContent(QString text);
    void restartCamera();
    void replaceWithUser(qint64 uid);
    void layoutControls();
    void setTorchLabel();

    QrCamera *m_camera;
    QVariantAnimation *m_sweep;
    qreal m_sweepValue = 0;
    bool m_handling = false;
    QSet<QString> m_answeredQrIds;
    bool m_torchOn = false;
    QToolButton *m_back;
    QWidget *m_actions;
    QWidget *m_album;
    QWidget *m_torch;
    QWidget *m_myQr;
};
