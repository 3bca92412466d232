#pragma once
// Small painted pieces the image and video viewers share: icons, icon buttons, the burn
// badge, a spinner, and loading an image address.
#include "core/media/source_trust.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QWidget>

class QTimer;

enum class ViewerIcon {
    ChevronLeft, ChevronRight, FullView, ExitFullView, Reset, Download, Folder, Close,
    Flame, BrokenImage, Play, Pause
};

// Draws `icon` as white-on-nothing line art inside `r` in colour `c`.
void paintViewerIcon(QPainter &p, const QRectF &r, ViewerIcon icon, const QColor &c);

// A rounded button showing one icon. Disabled: drawn at 35 %, plain cursor. The tooltip
// shows 250 ms after the pointer arrives and stays 2 s.
class ViewerIconButton : public QAbstractButton
{
    Q_OBJECT
public:
    struct Style {
        QSize size{30, 26};
        int radius = 10;
        QColor background = QColor(255, 255, 255, 26); // white at 10 %
        QColor foreground = Qt::white;
        QColor hoverForeground = Qt::white;
        int iconPx = 18;
    };
    ViewerIconButton(ViewerIcon icon, const QString &tip, const Style &style, QWidget *parent = nullptr);
    ViewerIconButton(ViewerIcon icon, const QString &tip, QWidget *parent = nullptr);
    void setIcon(ViewerIcon icon) { m_icon = icon; update(); }
    ViewerIcon viewerIcon() const { return m_icon; }
    void setTip(const QString &tip) { m_tip = tip; }
    QString tip() const { return m_tip; }
    bool isHovered() const { return m_hover; }
    QSize sizeHint() const override { return m_style.size; }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void changeEvent(QEvent *) override;

private:
    ViewerIcon m_icon;
    QString m_tip;
    Style m_style;
    bool m_hover = false;
    QTimer *m_tipTimer;
};

// "<n>s" in red on a dark pill, optionally after a flame; lets clicks through.
class BurnBadge : public QWidget
{
    Q_OBJECT
public:
    struct Style {
        int fontPx = 13;
        bool bold = false;
        QColor background = QColor(0, 0, 0, 107); // black at 42 %
        int radius = 12;
        bool flame = false;
    };
    BurnBadge(const Style &style, QWidget *parent = nullptr);
    void setSeconds(qint64 s);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Style m_style;
    QString m_text;
};


// The decoded image at `address`: a network URL through the image cache, a local path
// only for own content. Null when it cannot be loaded.
QCoro::Task<QImage> loadViewerImage(QString address, SourceTrust trust);
