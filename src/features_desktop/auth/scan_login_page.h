#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QPixmap>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QTimer;
class DesktopTitleBar;

// Desktop sign-in: shows the server's QR code, polls its status while a signed-in phone
// scans and confirms it, then signs in with the token the server hands over and replaces
// itself with the desktop root page.
class ScanLoginPage : public QWidget
{
    Q_OBJECT
public:
    explicit ScanLoginPage(QWidget *parent = nullptr);
    ~ScanLoginPage() override;

    QString status() const { return m_status; }
    QString qrId() const { return m_qrId; }
    bool hasImage() const { return !m_image.isNull(); }
    QImage image() const { return m_image; }
    bool isPolling() const;
    QLabel *qrBox() const { return m_qrBox; }
    QLabel *expiredCover() const { return m_expired; }
    QWidget *statusLine() const { return m_statusLine; }
    QPushButton *refreshButton() const { return m_refresh; }

    // The image bytes of a "qrImg" value: standard base64, optionally behind a
    // "data:image...," header. Empty when it does not decode.
    static QByteArray decodeQrImage(const QString &qrImg);
    // The poll period; tests shorten it.
    static void setPollIntervalMs(int ms);

    // Runs the refresh button's action: a new code.
    void reload();

private:
    QCoro::Task<void> loadQr();
    QCoro::Task<void> pollTick(QString qrId, quint64 generation);
    QCoro::Task<void> postPrepare(QString qrId);
    QCoro::Task<void> loginSuccess(QString token, Json user);
    void onTick();
    void stopPoll();
    void setStatus(const QString &status);
    void rebuildQrBox();
    void rebuildStatusLine();
    void updateRefresh();

    QString m_status = QStringLiteral("waiting");
    QString m_qrId;
    QImage m_image;
    quint64 m_generation = 0; // bumped by each load: older replies change nothing
    bool m_tickInFlight = false;
    bool m_signingIn = false;

    DesktopTitleBar *m_titleBar = nullptr;
    QTimer *m_poll = nullptr;
    QLabel *m_qrBox = nullptr;
    QLabel *m_expired = nullptr;
    QGraphicsOpacityEffect *m_qrFade = nullptr;
    QPropertyAnimation *m_fadeAnim = nullptr;
    QWidget *m_statusLine = nullptr;
    QGraphicsOpacityEffect *m_statusFade = nullptr;
    QPushButton *m_refresh = nullptr;
    QGraphicsOpacityEffect *m_refreshFade = nullptr;
    QPropertyAnimation *m_refreshAnim = nullptr;
};
