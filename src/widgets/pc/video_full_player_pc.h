#pragma once
// The desktop video popup: a black rounded box with the video over a dimmed window, a
// close icon, the burn badge; a burn video starts its countdown once it has played to
// its end and the popup closes when the countdown reaches 0.
#include "widgets/app_navigator.h"
#include "widgets/viewer/viewer_message.h"

#include <QCoro/QCoroTask>

class BurnBadge;
class MpvVideoView;
class QVariantAnimation;
class ViewerIconButton;

class VideoPopupPc : public ModalOverlay
{
    Q_OBJECT
public:
    VideoPopupPc(QString url, ViewerMessage message, QWidget *parent = nullptr);

    // None until libmpv is up (startVideo).
    MpvVideoView *video() const { return m_video; }
    // Makes and opens the video; the popup makes it itself when libmpv is already up.
    void startVideo();
    QRect boxGeometry() const;
    QRect videoGeometry() const;
    BurnBadge *burnBadge() const { return m_badge; }
    ViewerIconButton *closeButton() const { return m_close; }

    // Closes once: pause, stop, 80 ms, then the popup goes; the keys go back at once. Later
    // calls do nothing.
    void safeClose();
    bool dismissByBack() override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;

private:
    void layoutBox();

    QString m_url;
    BurnWatch *m_burn;
    QWidget *m_box;
    MpvVideoView *m_video = nullptr;
    ViewerIconButton *m_close;
    BurnBadge *m_badge = nullptr;
    QVariantAnimation *m_enter;
    qreal m_progress = 1.0;
};

class VideoFullPlayerPc
{
public:
    // Opens the popup on the navigator of `context`; completes when it closes.
    static QCoro::Task<void> show(QWidget *context, ViewerMessage message, QString url);
};
