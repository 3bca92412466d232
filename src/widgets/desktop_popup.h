#pragma once
#include "widgets/dialog_overlay.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QMargins>

class QLabel;

struct DesktopPopupOptions
{
    bool barrierDismissible = true; // a click on the dimmed window closes it
    int minWidth = 420;
    int maxWidth = 520;
    int minHeight = 480;
    int maxHeight = 620;
    qreal widthFactor = 0.42;       // share of the window width the panel aims at
    QMargins padding{};             // between the panel's edges and the body
    bool showBack = false;
    bool showClose = true;
    QWidget *trailing = nullptr;    // extra view at the right of the bar, before close
    // Esc closes the popup only when this is set and the bar offers a way out (back or
    // close): a popup without either (forced update, download progress) stays.
    bool escDismissible = true;
};

// 36 x 36 icon button of the popup bar: shaded under the mouse, hand cursor.
class PopupIconButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Icon { Back, Close };
    PopupIconButton(Icon icon, const QString &tooltip, QWidget *parent = nullptr);
    bool isHovered() const { return m_hover; }
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    Icon m_icon;
    bool m_hover = false;
};

// The common desktop popup: a white rounded panel sized from the window, with a 54 px
// title bar, a divider and the body. A body closes it with a result through
// ModalOverlay::closeWith(body, result).
class DesktopPopup : public DialogOverlay
{
    Q_OBJECT
public:
    DesktopPopup(QWidget *child, const QString &title, const DesktopPopupOptions &opts, QWidget *parent = nullptr);

    // The body's result, or an invalid QVariant when closed by back, close, Esc or a click outside.
    static QCoro::Task<QVariant> show(QWidget *context, QWidget *child, QString title, DesktopPopupOptions opts = {});
    static QSize panelSize(QSize window, const DesktopPopupOptions &opts);

    QWidget *body() const { return m_child; }
    PopupIconButton *backButton() const { return m_back; }
    PopupIconButton *closeButton() const { return m_close; }
    QLabel *titleLabel() const { return m_title; }

protected:
    bool onEscape() override;

private:
    DesktopPopupOptions m_opts;
    QWidget *m_child;
    QLabel *m_title;
    PopupIconButton *m_back = nullptr;
    PopupIconButton *m_close = nullptr;
};

// A fixed 300 x 300 title-less card (friend details); a click outside or the content closes it.
class DesktopDialog
{
public:
    static QCoro::Task<void> showNoTitle(QWidget *context, QWidget *content);
    static constexpr int kSide = 300;
};
