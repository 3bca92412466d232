/*
 * Shows a floating card with the emoji and sticker panel over a button and passes what is picked
 * to two callbacks. Events seen by the filter on the button and on the card drive open(),
 * scheduleClose() and hide(), and the click goes through click(). One single-shot timer bridges
 * the way from button to card. The card is built by the first open() that still has a button;
 * after that it is just shown and hidden. m_open and the application-wide filter for Escape change
 * together.
 */
#include "features_desktop/chat/desktop_emoji_popover.h"

#include "features_desktop/chat/pc_emoji_panel.h"
#include "widgets/app_navigator.h"
#include "widgets/pressable.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <utility>

namespace {

// White, 1 px #DCDCDC border, corners 6, a light shadow below.
class EmojiCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(3, 2, -3, -5);
        // The largest round, i = 3, ends exactly at the widget's left, right and bottom edges; the
        // insets of 3, 2, 3 and 5 above leave that room.
        for (int i = 1; i <= 3; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 8));
            p.drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), 6 + i, 6 + i);
        }
        p.setPen(QPen(QColor(0xDC, 0xDC, 0xDC), 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

} // namespace

DesktopEmojiPopover::DesktopEmojiPopover(QWidget *button, std::function<void(QString)> onEmoji,
                                         std::function<void(StickerItem)> onSticker, QObject *parent)
    : QObject(parent), m_button(button), m_onEmoji(std::move(onEmoji)), m_onSticker(std::move(onSticker))
{
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(CloseDelayMs);
    connect(&m_closeTimer, &QTimer::timeout, this, &DesktopEmojiPopover::hide);
    button->installEventFilter(this);
    // A button of another type opens the card by hover alone.
    if (auto *p = qobject_cast<Pressable *>(button))
        connect(p, &Pressable::clicked, this, &DesktopEmojiPopover::click);
}

DesktopEmojiPopover::~DesktopEmojiPopover()
{
    delete m_card.data(); // it lives on the window, not on the input
}

void DesktopEmojiPopover::open()
{
    m_closeTimer.stop();
    if (!m_button)
        return;
    if (!m_card) {
        // The window is the parent, so the card can float outside the input without being clipped.
        auto *card = new EmojiCard(m_button->window());
        card->setObjectName(QStringLiteral("DesktopEmojiPanel"));
        card->setFixedSize(Width + 6, Height + 7);
        auto *col = new QVBoxLayout(card);
        col->setContentsMargins(4, 3, 4, 6);
        m_panel = new PcEmojiPanel(card);
        m_panel->onEmojiSelected = [this](const QString &e) {
            if (m_onEmoji)
                m_onEmoji(e);
        };
        m_panel->onStickerSelected = [this](const StickerItem &s) {
            if (m_onSticker)
                m_onSticker(s);
        };
        col->addWidget(m_panel);
        card->installEventFilter(this);
        m_card = card;
    }
    // Read before place(), which may show the card.
    const bool wasShown = m_card->isVisible();
    if (!m_open)
        qApp->installEventFilter(this); // Esc, wherever the keys are in the window
    m_open = true;
    place();
    if (!wasShown && m_card->isVisible())
        m_panel->rebuildEmoji(); // the recent section as it is now
}

void DesktopEmojiPopover::click()
{
    // The exchange clears the flag in any case, so after a hover the first click keeps the card
    // and the second one closes it.
    if (std::exchange(m_openedByHover, false) && m_open)
        return;
    toggle();
}

void DesktopEmojiPopover::hide()
{
    m_closeTimer.stop();
    if (m_open)
        qApp->removeEventFilter(this);
    m_open = false;
    if (m_card)
        m_card->hide();
}

void DesktopEmojiPopover::scheduleClose()
{
    m_closeTimer.start();
}

void DesktopEmojiPopover::place()
{
    // 10 left of and 310 above the button's top-left corner; not shown while it is hidden.
    const QPoint at = m_button->mapTo(m_button->window(), QPoint(0, 0)) + QPoint(-10 - 3, -310 - 2);
    // The 3 and 2 are the card's shadow insets: a button at (200, 500) puts the widget at (187,
    // 188) and the visible corner at (190, 190). Near the window's edge the position stops at 0.
    m_card->move(std::max(0, at.x()), std::max(0, at.y()));
    m_card->setVisible(m_button->isVisible());
    m_card->raise();
}

bool DesktopEmojiPopover::eventFilter(QObject *watched, QEvent *event)
{
    // The application filter sees the events of all objects, so the type is checked before the
    // cast, and keys of other windows pass.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && m_card
        && m_card->isVisible() && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == m_card->window()) {
        // A dialog above the panel closes first.
        const AppNavigator *nav = AppNavigator::of(m_button);
        if (!nav || !nav->topModal()) {
            hide();
            return true;
        }
    }
    if (watched == m_button) {
        switch (event->type()) {
        case QEvent::Enter:
            // If the pointer comes back while the card is open, this is false and the next click
            // closes it.
            m_openedByHover = !m_open;
            open();
            break;
        case QEvent::Leave:
            m_openedByHover = false;
            scheduleClose();
            break;
        case QEvent::Hide: hide(); break;
        default: break;
        }
    } else if (watched == m_card) {
        // Reaching the card within the delay cancels the close that leaving the button started.
        if (event->type() == QEvent::Enter)
            m_closeTimer.stop();
        else if (event->type() == QEvent::Leave)
            scheduleClose();
    }
    return false;
}
