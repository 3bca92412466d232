#pragma once
#include "widgets/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QWidget>
#include <functional>

class QPushButton;
class Spinner;

// The avatar shown large on a black page: a square with a soft gradient and the picture in
// rounded corners, zoomable between 0.8 and 4 times (wheel or pinch), and a veil with a
// progress ring while a new one uploads.
class AvatarSquare : public QWidget
{
    Q_OBJECT
public:
    explicit AvatarSquare(QWidget *parent = nullptr);
    void setPicture(const QImage &picture);
    // The default avatar (a figure on grey), drawn at the square's own size: the 128 px
    // asset enlarged would be blurred.
    void setDefaultPicture();
    bool isDefaultPicture() const { return m_default; }
    bool hasPicture() const { return !m_picture.isNull() || m_default; }
    void setBusy(bool busy);
    qreal zoom() const { return m_zoom; }
    void setZoom(qreal zoom);

    // As high as it is wide.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w; }
    QSize sizeHint() const override { return {390, 390}; }

    static constexpr qreal kMinZoom = 0.8;
    static constexpr qreal kMaxZoom = 4.0;

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void wheelEvent(QWheelEvent *e) override;

private:
    QImage m_picture;
    bool m_default = false;
    qreal m_zoom = 1.0;
    bool m_busy = false;
    Spinner *m_spinner;
};

// 头像: the current avatar and "更换头像": pick a picture, cut its centre square, upload it,
// set it on the server and in AuthStore, await the completion (the detail page reloads)
// and close. Each failing step says which one failed (serversave, which also refuses the
// user's back while it runs).
class ChangeAvatarPage : public QWidget
{
    Q_OBJECT
public:
    using Completion = std::function<QCoro::Task<void>()>;
    ChangeAvatarPage(const QString &currentAvatar, Completion onChanged, QWidget *parent = nullptr);

    QString currentAvatar() const { return m_current; }
    bool isUploading() const { return m_uploading; }
    QPushButton *changeButton() const { return m_change; }
    AvatarSquare *square() const { return m_square; }
    QCoro::Task<void> changeAvatar();

private:
    void setUploading(bool on);
    QCoro::Task<void> loadPicture(QString avatar);
    // Stops the flow with a message: the uploading state ends when the page is still open.
    void fail(const QString &message);

    QString m_current;
    Completion m_onChanged;
    AvatarSquare *m_square;
    QPushButton *m_change;
    bool m_uploading = false;
};
