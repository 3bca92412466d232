#pragma once
#include "widgets/app_navigator.h"

#include <QCoro/QCoroTask>
#include <optional>

class QVariantAnimation;

// The mobile interface's modal bottom sheet: a dim barrier over the window and a panel
// with rounded top corners rising from the bottom edge. The panel is as tall as its
// content asks (capped at the window) or a fixed share of the window's height. It takes
// the keyboard focus; the back and a tap on the barrier (when dismissible) close it with no
// result; the content closes it with a value through ModalOverlay::closeWith(this, value).
class BottomSheet : public ModalOverlay
{
    Q_OBJECT
public:
    struct Options
    {
        std::optional<qreal> heightFactor{}; // share of the window's height; none: the content's
        int radius = 12;
        QColor background = Qt::white;
        QColor barrier = QColor(0, 0, 0, 138); // black at 54 %
        bool dismissible = true;
        // The content's first focusable child takes the keys on opening (a text field then
        // has the caret); false leaves them with the sheet, so no field is focused.
        bool focusContent = true;
    };

    BottomSheet(QWidget *content, Options options, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    QRect panelGeometry() const { return m_panel; }

    // Shows `content` in a sheet on the navigator of `context` and waits for its result.
    static QCoro::Task<QVariant> show(QWidget *context, QWidget *content, Options options);
    static QCoro::Task<QVariant> show(QWidget *context, QWidget *content) { return show(context, content, Options{}); }

    // As a tap outside (when the sheet may be dismissed).
    bool dismissByBack() override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    int panelHeight() const;
    void layoutPanel();

    QWidget *m_content;
    Options m_options;
    QRect m_panel;
    qreal m_progress = 1.0; // 0: below the window, 1: risen
    QVariantAnimation *m_anim = nullptr;
    bool m_started = false;
};
