#pragma once
#include "widgets/app_navigator.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QVariantAnimation;

// What a drawer of the chat pane can ask of the pane.
struct ChatDrawerCallbacks
{
    // Scroll the chat to a message (a chat-record search result).
    std::function<void(qint64 localSeq)> onJumpToSeq;
    // Close the drawer.
    std::function<void()> onClose;
};

// The right drawer layer of the chat pane: a 300 px panel under the 58 px header that slides
// in from the right edge, and, while it is open, a transparent veil over the rest of the
// pane below the header whose click closes it. It follows its pane's size and keeps its
// content in place, slid out of view, while closed.
class ChatDrawerLayer : public QWidget, public BackLayer
{
    Q_OBJECT
public:
    static constexpr int DrawerWidth = 300;
    static constexpr int HeaderHeight = 58;
    static constexpr int SlideMs = 200;

    explicit ChatDrawerLayer(QWidget *pane);

    // The drawer of a conversation: the private-chat drawer, or the group drawer.
    static QWidget *makeContent(qint64 convId, qint64 targetId, bool isGroup, ChatDrawerCallbacks callbacks,
                                QWidget *parent);

    // Replaces the content (the old one is deleted).
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    QWidget *panel() const { return m_panel; }

    bool isOpen() const { return m_open; }
    // Slides the panel in or out (at once without animation).
    void setOpen(bool open, bool animate = true);
    // An open drawer is the pane's top layer: the back closes it (as a click on the veil).
    bool dismissByBack() override;
    // 0 closed .. 1 open, as the panel stands now.
    qreal position() const { return m_pos; }

    // Screenshots and timing-free tests.
    static void setAnimationsEnabled(bool on);

signals:
    // The veil beside the panel was clicked, or the back asked the drawer to close.
    void veilClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void followPane();
    void place();

    QWidget *m_panel;
    QPointer<QWidget> m_content;
    QVariantAnimation *m_anim;
    bool m_open = false;
    qreal m_pos = 0;
};
