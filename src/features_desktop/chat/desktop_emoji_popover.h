#pragma once
// The emoji and sticker panel of the desktop input: a 380 x 300 card floating above the
// emoji button, opened while the pointer rests on the button and closed 150 ms after the
// pointer left both button and card; a click on the button toggles it, except the first one
// while the pointer is still on the button that opened it (the click it was heading for), which
// keeps it open. The card keeps its content (mode, tabs, scroll positions) while hidden.
#include "core/sticker/sticker_models.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class PcEmojiPanel;

class DesktopEmojiPopover : public QObject
{
    Q_OBJECT
public:
    static constexpr int Width = 380, Height = 300, CloseDelayMs = 150;
    DesktopEmojiPopover(QWidget *button, std::function<void(QString)> onEmoji, std::function<void(StickerItem)> onSticker,
                        QObject *parent = nullptr);
    ~DesktopEmojiPopover() override;

    bool isOpen() const { return m_open; }
    void open();
    void hide();
    void toggle() { m_open ? hide() : open(); }
    // The button's click.
    void click();
    void scheduleClose();
    // The card once made (it stays after hiding), else null.
    QWidget *card() const { return m_card; }
    PcEmojiPanel *panel() const { return m_panel; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QPointer<QWidget> m_button;
    std::function<void(QString)> m_onEmoji;
    std::function<void(StickerItem)> m_onSticker;
    QPointer<QWidget> m_card;
    PcEmojiPanel *m_panel = nullptr;
    QTimer m_closeTimer;
    bool m_open = false;
    bool m_openedByHover = false; // by the pointer now on the button, no click since
};
