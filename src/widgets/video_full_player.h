#pragma once
// The mobile interface's full-screen video page: a spinner until playback begins, then the
// video with its controls; a burn video starts its countdown as playback starts.
#include "widgets/app_navigator.h"
#include "widgets/viewer/viewer_message.h"

#include <QCoro/QCoroTask>

class BurnBadge;
class MpvVideoView;
class ViewerIconButton;
class Spinner;

class VideoFullPlayer : public ModalOverlay
{
    Q_OBJECT
public:
    VideoFullPlayer(QString url, ViewerMessage message, QWidget *parent = nullptr);

    static QCoro::Task<void> show(QWidget *context, QString url, ViewerMessage message);

    // None until libmpv is up (startVideo).
    MpvVideoView *video() const { return m_video; }
    // Makes and opens the video; the page makes it itself when libmpv is already up.
    void startVideo();
    BurnBadge *burnBadge() const { return m_badge; }
    ViewerIconButton *closeButton() const { return m_close; }
    bool isLoading() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QString m_url;
    BurnWatch *m_burn;
    MpvVideoView *m_video = nullptr;
    Spinner *m_spinner;
    ViewerIconButton *m_close;
    BurnBadge *m_badge = nullptr;
};
