/*
 * Runs the input row of a mobile chat room: text, emoji, voice, attachments, mentions, quotes and
 * burn seconds. Handlers change the state flags and call refresh(), which derives icons,
 * visibility and field height from them, while animatePanel() moves the height of the area below.
 * Document edits reach onContentsChange() first and onTextChanged() after it; edits the bar makes
 * itself run with m_programmatic set, so they are not handled as typing. A text send opens a
 * ticket on the field's content, waits, and then takes out what was sent, or reports to ChatDrafts
 * if the room closed meanwhile.
 */
#include "features/chat/chat_input_bar.h"

#include "core/auth/auth_store.h"
#include "core/models/reply_ref.h"
#include "core/sender/media_senders.h"
#include "core/sender/text_sender.h"
#include "core/store/chat_drafts.h"
#include "core/store/frame_fields.h"
#include "core/store/group_store.h"
#include "features/chat/attach/attach_panel.h"
#include "features/chat/attach/room_attachments.h"
#include "features/chat/burn/burn_picker.h"
#include "features/chat/chat_icons.h"
#include "features/chat/emoji/mobile_emoji_panel.h"
#include "features/chat/voice/voice_call_start.h"
#include "features/chat/voice/voice_record_overlay.h"
#include "features/group/at_member_multi_select_page.h"
#include "utils/bidi.h"
#include "utils/logged_task.h"
#include "widgets/app_navigator.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pixel_font.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"
#include "utils/shown_text.h"

#include <QAbstractTextDocumentLayout>
#include <QDebug>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <utility>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace mobile {

namespace {

const QColor kIcon(0x44, 0x44, 0x44);
const QColor kLine(0xE5, 0xE5, 0xE5);
const QColor kPanelGrey(0xF5, 0xF5, 0xF5);
constexpr int kFieldPx = 16;
// How far before the caret the "@" that the picker's members replace is looked for.
constexpr int kAtReach = 256;

// The button takes no focus, so a tap leaves the field's focus alone and each handler decides
// about it. The 19 px radius is half of the 38 px side, which makes the pressed background a
// circle.
QToolButton *roundIcon(const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(26, 26));
    b->setFixedSize(38, 38);
    b->setAccessibleName(name);
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:19px;background:transparent;}"
                                    "QToolButton:pressed{background:rgba(0,0,0,18);}"));
    return b;
}


} // namespace

// ---- RoomTextEdit ----

RoomTextEdit::RoomTextEdit(QWidget *parent) : LongTextEdit(parent)
{
    setObjectName(QStringLiteral("roomInput"));
    setFrameShape(QFrame::NoFrame);
    setFont(pixelFont(kFieldPx));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    // This margin counts twice, above and below the text, as the 4 in wantedHeight().
    document()->setDocumentMargin(2);
    setStyleSheet(QStringLiteral("QPlainTextEdit{background:transparent;border:none;}"));
    viewport()->setAutoFillBackground(false);
}

// Height for one to four lines of text. With a line spacing of 19 px, one line gives 19 + 4 + 2 =
// 25 and four or more give 76 + 4 + 2 = 82. The 4 is the document margin at top and bottom, the 2
// is spare room.
int RoomTextEdit::wantedHeight() const
{
    // The lines of the first pieces, until four are reached: each piece is laid out at most
    // once for it (a long text has many more lines than that anyway).
    const QFontMetrics fm(font());
    const int line = fm.lineSpacing();
    auto *layout = document()->documentLayout();
    int lines = 0;
    for (QTextBlock b = document()->firstBlock(); b.isValid() && lines < 4; b = b.next()) {
        layout->blockBoundingRect(b); // lays the piece out when it is not yet
        // An empty piece still takes up a line, so each one counts for at least 1.
        lines += std::max(1, b.lineCount());
    }
    lines = std::clamp(lines, 1, 4);
    return lines * line + 4 + 2;
}

void RoomTextEdit::mousePressEvent(QMouseEvent *e)
{
    // Sent before the base class handles the press, so the bar has left voice mode and closed its
    // panels by the time the caret is placed. A press on a field that already has the focus brings
    // no focus event, hence the signal here as well.
    emit pressed();
    LongTextEdit::mousePressEvent(e);
}

void RoomTextEdit::focusInEvent(QFocusEvent *e)
{
    LongTextEdit::focusInEvent(e);
    // Focus given by code uses Qt::OtherFocusReason and must not count as a press, or it would
    // close the panels. A click can emit the signal twice; the second one finds nothing left to
    // close.
    if (e->reason() == Qt::MouseFocusReason)
        emit pressed();
}

// ---- ReplyStrip ----

ReplyStrip::ReplyStrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ReplyStrip"));
    setFixedHeight(36);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("replyClose"));
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setIcon(lineIcon(LineIcon::Close, 18, QColor(0x88, 0x88, 0x88)));
    m_close->setIconSize(QSize(18, 18));
    m_close->setFixedSize(32, 32);
    m_close->setAccessibleName(QStringLiteral("取消回复"));
    m_close->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
}

void ReplyStrip::setPreview(const QString &text)
{
    m_text = text;
    update();
}

// The close button is placed here from the current width. At 360 px it stands at 360 - 8 - 32 =
// 320, and the text runs from 38 for 360 - 38 - 48 = 274 px, ending at 312 with 8 px to spare
// before the button.
void ReplyStrip::paintEvent(QPaintEvent *)
{
    m_close->move(width() - 8 - m_close->width(), (height() - m_close->height()) / 2);
    QPainter p(this);
    p.fillRect(rect(), QColor(0xF7, 0xF7, 0xF7));
    p.drawPixmap(12, (height() - 18) / 2, lineIcon(LineIcon::Reply, 18, QColor(0x88, 0x88, 0x88)));
    const QFont f = pixelFont(13);
    p.setFont(f);
    p.setPen(QColor(0x66, 0x66, 0x66));
    const QRect r(12 + 18 + 8, 0, std::max(0, width() - 38 - 48), height());
    QString line = m_text;
    // The strip has room for one line only, so line breaks in the quoted text become spaces before
    // it is elided.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
               bidi::isolate(showntext::elided(QFontMetrics(f), line, Qt::ElideRight, r.width() - 4)));
}

// ---- BurnChip ----

BurnChip::BurnChip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BurnChip"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(24);
    hide();
}

// Zero or less hides the chip. The width adds up the parts that paintEvent() draws: 8 px of
// padding, a 14 px flame, a 2 px gap, the label and 8 px of padding again. Font and numbers must
// stay the same in both places, or the label is clipped.
void BurnChip::setSeconds(qint64 seconds)
{
    m_seconds = seconds;
    const QString label = QStringLiteral("%1s").arg(seconds);
    setFixedWidth(8 + 14 + 2 + QFontMetrics(pixelFont(12, QFont::DemiBold)).horizontalAdvance(label) + 8);
    setAccessibleName(QStringLiteral("阅后即焚 %1 秒").arg(seconds));
    setVisible(seconds > 0);
    update();
}

void BurnChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor red(0xF4, 0x43, 0x36);
    QColor fill = red;
    fill.setAlpha(26);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.drawPixmap(8, (height() - 14) / 2, lineIcon(LineIcon::Flame, 14, red));
    p.setPen(red);
    p.setFont(pixelFont(12, QFont::DemiBold));
    p.drawText(QRect(8 + 14 + 2, 0, width() - 24, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("%1s").arg(m_seconds));
}

void BurnChip::mouseReleaseEvent(QMouseEvent *e)
{
    // A press that is dragged off the chip before the release does not count as a tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit tapped();
}

// ---- ChatInputBar ----

ChatInputBar::ChatInputBar(qint64 convId, qint64 targetId, bool isGroup, QWidget *parent)
    : QWidget(parent), m_convId(convId), m_targetId(targetId), m_isGroup(isGroup), m_owner(AuthStore::instance().uid())
{
    setObjectName(QStringLiteral("ChatInputBar"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    m_reply = new ReplyStrip(this);
    m_reply->hide();
    col->addWidget(m_reply);
    connect(m_reply->closeButton(), &QToolButton::clicked, this, [this] { setReplyTo(std::nullopt); });

    auto *rowHost = new QWidget(this);
    rowHost->setMinimumHeight(RowHeight);
    auto *row = new QHBoxLayout(rowHost);
    row->setContentsMargins(6, 5, 6, 5);
    row->setSpacing(4);
    m_voiceBtn = roundIcon(QStringLiteral("语音"), rowHost);
    row->addWidget(m_voiceBtn, 0, Qt::AlignBottom);

    m_fieldBox = new QWidget(rowHost);
    m_fieldBox->setObjectName(QStringLiteral("roomFieldBox"));
    m_fieldBox->setAttribute(Qt::WA_StyledBackground);
    m_fieldBox->setStyleSheet(QStringLiteral("#roomFieldBox{background:#F2F3F5;border-radius:8px;}"));
    auto *fieldRow = new QHBoxLayout(m_fieldBox);
    fieldRow->setContentsMargins(8, 3, 6, 3);
    fieldRow->setSpacing(4);
    m_edit = new RoomTextEdit(m_fieldBox);
    fieldRow->addWidget(m_edit, 1);
    m_chip = new BurnChip(m_fieldBox);
    fieldRow->addWidget(m_chip, 0, Qt::AlignVCenter);
    row->addWidget(m_fieldBox, 1, Qt::AlignVCenter);

    // The hold-to-talk button stands in the field's place in voice mode.
    auto *talk = new HoldToTalkButton(rowHost);
    // The burn seconds are read when the clip is sent, not when the button is built, so a later
    // choice applies. A group send passes 0 as the target.
    talk->onSend = [this](const QString &path, qint64 seconds) {
        detachedLogged(VoiceSender::send(m_convId, m_isGroup ? 0 : m_targetId, m_isGroup, path, m_burnSeconds, seconds),
                       "voice clip");
    };
    talk->hide();
    m_talk = talk;
    row->addWidget(m_talk, 1, Qt::AlignVCenter);

    m_emojiBtn = roundIcon(QStringLiteral("表情"), rowHost);
    row->addWidget(m_emojiBtn, 0, Qt::AlignBottom);
    m_attachBtn = roundIcon(QStringLiteral("更多功能"), rowHost);
    row->addWidget(m_attachBtn, 0, Qt::AlignBottom);
    m_send = new QPushButton(QStringLiteral("发送"), rowHost);
    m_send->setObjectName(QStringLiteral("roomSend"));
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setFocusPolicy(Qt::NoFocus);
    m_send->setFixedSize(56, 38); // drawn 32 high, centred on the icons' 38
    m_send->setFont(pixelFont(15));
    m_send->setStyleSheet(QStringLiteral("QPushButton{background:#07C160;color:white;border:none;border-radius:8px;"
                                         "margin:3px 0;}"
                                         "QPushButton:pressed{background:#06AD56;}"));
    m_send->hide();
    row->addWidget(m_send, 0, Qt::AlignBottom);
    col->addWidget(rowHost);

    m_panelArea = new QWidget(this);
    m_panelArea->setObjectName(QStringLiteral("roomPanelArea"));
    // Closed means a height of 0. The panels are stacked inside, and the animation changes only
    // this height.
    m_panelArea->setFixedHeight(0);
    auto *stack = new QStackedLayout(m_panelArea);
    stack->setContentsMargins(0, 0, 0, 0);
    m_attach = new AttachPanel(m_panelArea);
    // Handed over as a function so that the attachments read the burn seconds current at the time
    // of the call.
    m_attachments = new RoomAttachments(m_convId, m_targetId, m_isGroup, [this] { return m_burnSeconds; }, this);
    // The tile calls through this member at the moment of the tap, so assigning another function
    // later takes effect, and an empty one makes the tap do nothing. In a group voiceCall itself
    // stays empty.
    onVoiceCall = [this] {
        QPointer<ChatInputBar> self(this);
        detachedLogged(VoiceCallStart::start(this, m_targetId,
                                             [self] {
                                                 if (!self)
                                                     return;
                                                 AppNavigator::dropKeys(self->m_edit);
                                                 self->closePanels();
                                             }),
                       "voice call");
    };
    std::function<void()> voiceCall;
    if (!m_isGroup)
        voiceCall = [this] {
            if (onVoiceCall)
                onVoiceCall();
        };
    m_attachments->addTiles(m_attach, [this] { openBurnSelector(); }, voiceCall);
    stack->addWidget(m_attach);
    col->addWidget(m_panelArea);

    m_panelAnim = new QVariantAnimation(this);
    m_panelAnim->setDuration(AnimMs);
    m_panelAnim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_panelAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_panelArea->setFixedHeight(v.toInt());
    });

    // The swap between the send and the attachment button waits until the text has been still for
    // TextDebounceMs, because each change restarts the timer. The refresh runs only when blank has
    // turned into not blank or the reverse.
    m_textDebounce.setSingleShot(true);
    m_textDebounce.setInterval(TextDebounceMs);
    connect(&m_textDebounce, &QTimer::timeout, this, [this] {
        const bool has = !m_edit->isBlank();
        if (has != m_hasText) {
            m_hasText = has;
            refresh();
        }
    });

    connect(m_voiceBtn, &QToolButton::clicked, this, &ChatInputBar::toggleVoice);
    connect(m_emojiBtn, &QToolButton::clicked, this, &ChatInputBar::toggleEmoji);
    connect(m_attachBtn, &QToolButton::clicked, this, &ChatInputBar::toggleAttach);
    connect(m_send, &QPushButton::clicked, this, [this] {
        // A second tap while a send is waiting, or while the field is still taking in text, is
        // dropped; otherwise the same text could go twice.
        if (!m_edit->isBusy() && !m_sending)
            detachedLogged(sendTyped(), "send text");
    });
    connect(m_chip, &BurnChip::tapped, this, [this] { openBurnSelector(); });
    // The mention ranges follow each edit where it happened (nothing compares whole texts).
    connect(m_edit->document(), &QTextDocument::contentsChange, this, &ChatInputBar::onContentsChange);
    connect(m_edit, &QPlainTextEdit::textChanged, this, &ChatInputBar::onTextChanged);
    connect(m_edit, &RoomTextEdit::pressed, this, [this] {
        // closePanels() refreshes only when a panel was open, so leaving voice mode needs its own
        // refresh.
        if (m_voiceMode) {
            m_voiceMode = false;
            refresh();
        }
        closePanels();
    });
    m_edit->installEventFilter(this);
    connect(&ChatDrafts::instance(), &ChatDrafts::sendEndedInInput, this, &ChatInputBar::onSendEnded);
    // refresh() reads nearly all the widgets built above, among them the panel stack, so it may
    // first run here.
    refresh();
    detachedLogged(restoreDraft(), "draft");
}

// Runs while the field, a child widget, still exists; QObject deletes the children later. A send
// that is still waiting then finds its QPointer null and goes on with the conversation id it
// copied before.
ChatInputBar::~ChatInputBar() { stashDraft(); }

QString ChatInputBar::text() const
{
    return m_edit->text();
}

// The anchor, not the moving end of a selection. Dragging from position 5 back to 2 gives 5, and
// that is where a mention is inserted.
int ChatInputBar::cursorBase() const
{
    return m_edit->textCursor().anchor();
}

int ChatInputBar::panelAreaHeight() const
{
    return m_panelArea->height();
}

// Built on the first call, usually from refresh() when the emoji panel is first shown. The cast
// relies on the constructor having given m_panelArea a QStackedLayout.
MobileEmojiPanel *ChatInputBar::emojiPanel()
{
    if (!m_emoji) {
        m_emoji = new MobileEmojiPanel(m_panelArea);
        m_emoji->onEmojiSelected = [this](const QString &e) { appendEmoji(e); };
        m_emoji->onStickerSelected = [this](const StickerItem &s) { sendSticker(s); };
        static_cast<QStackedLayout *>(m_panelArea->layout())->addWidget(m_emoji);
    }
    return m_emoji;
}

void ChatInputBar::setBurnSeconds(qint64 seconds)
{
    // Negative values become 0, which hides the chip.
    m_burnSeconds = std::max<qint64>(0, seconds);
    refresh();
}

// Also the way to drop a quote, with std::nullopt. The follower gets a callback that clears the
// quote through this same method. The old preview is emptied first, so it does not stand beside
// the new quote while the new text is being read.
void ChatInputBar::setReplyTo(std::optional<MessageModel> message)
{
    m_replyTo = std::move(message);
    m_quoteFollow.follow(this, m_replyTo, [this] { setReplyTo(std::nullopt); });
    m_reply->setPreview(QString());
    if (m_replyTo)
        detachedLogged(showReplyPreview(*m_replyTo), "reply preview");
    refresh();
}

// The message is taken by value because m_replyTo can be replaced while the text is read. The
// msgId comparison then keeps a slow read for an earlier quote from overwriting the preview of the
// later one.
QCoro::Task<void> ChatInputBar::showReplyPreview(MessageModel message)
{
    QPointer<ChatInputBar> self(this);
    auto reading = ReplyRef::shownPreview(message.msgType, message.payload);
    const QString text = co_await std::move(reading);
    // Still the message quoted (another may have been chosen meanwhile).
    if (self && m_replyTo && m_replyTo->msgId == message.msgId)
        m_reply->setPreview(text);
}

// Brings the widgets in line with the flags and changes none of the flags, so it can be called any
// number of times. Code that sets a flag must call it afterwards.
void ChatInputBar::refresh()
{
    m_reply->setVisible(m_replyTo.has_value());
    m_voiceBtn->setIcon(m_voiceMode ? chatIcon(ChatIcon::Keyboard, 26, kIcon) : lineIcon(LineIcon::Mic, 26, kIcon));
    m_voiceBtn->setAccessibleName(m_voiceMode ? QStringLiteral("键盘") : QStringLiteral("语音"));
    m_fieldBox->setVisible(!m_voiceMode);
    m_talk->setVisible(m_voiceMode);
    m_emojiBtn->setIcon(m_showEmoji ? chatIcon(ChatIcon::Keyboard, 26, kIcon) : lineIcon(LineIcon::Emoji, 26, kIcon));
    m_attachBtn->setIcon(m_showAttach ? chatIcon(ChatIcon::CancelCircle, 26, kIcon)
                                      : chatIcon(ChatIcon::AddCircle, 26, kIcon));
    m_send->setVisible(m_hasText);
    m_attachBtn->setVisible(!m_hasText);
    m_chip->setSeconds(m_burnSeconds);
    // The 6 is the field row's margin of 3 px above and below. With 19 px lines, one line wants 25
    // + 6 = 31 and is raised to 38, the height of the icons; two lines give 44 + 6 = 50.
    const int fieldH = std::max(38, m_edit->wantedHeight() + 6);
    m_fieldBox->setFixedHeight(fieldH);
    auto *stack = static_cast<QStackedLayout *>(m_panelArea->layout());
    // With neither flag set the stack keeps its page, so the panel stays in view while its area
    // shrinks.
    if (m_showEmoji)
        stack->setCurrentWidget(emojiPanel()); // built on first use
    else if (m_showAttach)
        stack->setCurrentWidget(m_attach);
    // Tests the pointer instead of calling emojiPanel(), which would build the panel only to hide
    // it.
    if (m_emoji)
        m_emoji->setShown(m_showEmoji && isVisible());
}

// The order matters: white covers the whole bar, then the top line and the grey panel go over it.
void ChatInputBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.fillRect(QRect(0, 0, width(), 1), kLine);
    const QRect panel = m_panelArea->geometry();
    if (panel.height() > 0)
        p.fillRect(panel, kPanelGrey);
}

void ChatInputBar::animatePanel(bool open)
{
    const int target = open ? PanelHeight : 0;
    // Switching from one panel to the other keeps the height, so nothing needs to move. The
    // running state is checked too: if a close follows an open at once, the height is still 0 and
    // equals the target, but the opening animation has to be stopped.
    if (m_panelArea->height() == target && m_panelAnim->state() != QAbstractAnimation::Running)
        return;
    m_panelAnim->stop();
    // Starts from the height reached so far, so reversing halfway does not make the area jump.
    m_panelAnim->setStartValue(m_panelArea->height());
    m_panelAnim->setEndValue(target);
    m_panelAnim->start();
}

// Tells the owner of onPanelToggled about a toggle after JumpAfterToggleMs. Only the two panel
// buttons lead here; closePanels() does not.
void ChatInputBar::schedulePanelJump()
{
    QPointer<ChatInputBar> self(this);
    QTimer::singleShot(JumpAfterToggleMs, this, [self] {
        if (self && self->onPanelToggled)
            self->onPanelToggled();
    });
}

// The panels close first, since voice mode and an open panel exclude each other. The refresh at
// the end is needed even when closePanels() already did one, because the flag changes after it.
void ChatInputBar::toggleVoice()
{
    closePanels();
    m_voiceMode = !m_voiceMode;
    if (m_voiceMode)
        AppNavigator::dropKeys(m_edit);
    refresh();
}

void ChatInputBar::toggleEmoji()
{
    m_voiceMode = false;
    AppNavigator::dropKeys(m_edit);
    // Clearing the other panel's flag before refresh() keeps the two from being set together.
    m_showAttach = false;
    m_showEmoji = !m_showEmoji;
    refresh();
    animatePanel(m_showEmoji);
    if (!m_showEmoji)
        refocusSoon();
    schedulePanelJump();
}

// The voice flag is tested when the timer fires, as the user may have switched to voice during the
// wait; the field is hidden then.
void ChatInputBar::refocusSoon()
{
    QPointer<ChatInputBar> self(this);
    QTimer::singleShot(RefocusMs, this, [self] {
        if (self && !self->m_voiceMode)
            self->m_edit->setFocus(Qt::OtherFocusReason);
    });
}

void ChatInputBar::toggleAttach()
{
    m_voiceMode = false;
    AppNavigator::dropKeys(m_edit);
    m_showEmoji = false;
    m_showAttach = !m_showAttach;
    refresh();
    animatePanel(m_showAttach);
    // Closed with its own button, it gives the keys back as the emoji panel does.
    if (!m_showAttach)
        refocusSoon();
    schedulePanelJump();
}

// Leaves voice mode and the focus as they are; callers that want the field focused again ask for
// it themselves.
void ChatInputBar::closePanels()
{
    if (!m_showEmoji && !m_showAttach)
        return;
    m_showEmoji = false;
    m_showAttach = false;
    refresh();
    animatePanel(false);
}

// Returns true when a panel was open and has been closed, so the caller can treat the back action
// as used up.
bool ChatInputBar::closePanelByBack()
{
    if (!m_showEmoji && !m_showAttach)
        return false;
    closePanels();
    refocusSoon();
    return true;
}

// The cursor counts characters of t and is held to its length: 10 in a text of 4 becomes 4. It is
// then converted, because QTextCursor expects a document position. onTextChanged() stops early for
// such edits, so the refresh is done here.
void ChatInputBar::setTextProgrammatically(const QString &t, int cursor)
{
    m_programmatic = true;
    m_edit->setText(t);
    QTextCursor c = m_edit->textCursor();
    c.setPosition(m_edit->documentPosition(std::clamp(cursor, 0, int(t.size()))));
    m_edit->setTextCursor(c);
    m_programmatic = false;
    m_textDebounce.start();
    refresh();
}

// Takes document positions, unlike the cursor of setTextProgrammatically(). Equal ends insert, and
// an empty text deletes the range.
void ChatInputBar::replaceProgrammatically(int from, int to, const QString &t)
{
    m_programmatic = true;
    QTextCursor c = m_edit->textCursor();
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    m_edit->setTextCursor(c);
    m_edit->insertText(t);
    m_programmatic = false;
    m_textDebounce.start();
    refresh();
}

// Shifts the sent spans and the mention ranges by the same edit, so both must be kept in document
// positions. If typing cut into a mention, what is left of it is only remembered; onTextChanged()
// removes it once the document has finished the edit.
void ChatInputBar::onContentsChange(int at, int removed, int added)
{
    m_sentSpans.edited(at, removed, added);
    if (std::optional<QPair<int, int>> rest = m_mentions.edited(at, removed, added, !m_programmatic))
        m_pendingTokenRest = rest;
}

void ChatInputBar::onTextChanged()
{
    // Started before the check for the bar's own edits, so that the send button follows those too.
    m_textDebounce.start();
    if (m_programmatic)
        return;
    if (const std::optional<QPair<int, int>> rest = std::exchange(m_pendingTokenRest, std::nullopt)) {
        // A deletion cut into a token: the whole token goes instead.
        replaceProgrammatically(rest->first, rest->second, QString());
        return;
    }
    refresh();
    if (m_isGroup && m_edit->lastChar() == u'@' && !m_pickerOpen) {
        QPointer<ChatInputBar> self(this);
        // After the keystroke has been handled.
        QTimer::singleShot(0, this, [self] {
            // The "@" may have been deleted again before the timer fired.
            if (self && self->m_edit->lastChar() == u'@')
                self->openAtPanel();
        });
    }
}

void ChatInputBar::appendEmoji(const QString &emoji)
{
    // At the end whatever the caret: no mention moves.
    QTextCursor end = m_edit->textCursor();
    end.movePosition(QTextCursor::End);
    replaceProgrammatically(end.position(), end.position(), emoji);
}

void ChatInputBar::insertAtSingle(qint64 uid, const QString &name)
{
    if (!m_isGroup)
        return;
    const int at = cursorBase();
    const QString token = LongTextEdit::toDocumentText(MentionTracker::tokenOf(name));
    replaceProgrammatically(at, at, token);
    // Added only after the insertion, because that edit shifts the ranges already known and would
    // shift this one as well. At position 3 a token of 5 characters gets the range 3 to 8. The
    // length is that of the converted token, as the document holds it.
    m_mentions.add({at, at + int(token.size()), uid, token});
    m_voiceMode = false;
    m_edit->setFocus(Qt::OtherFocusReason);
    closePanels();
    refresh();
}

void ChatInputBar::insertAtMembers(const QList<MentionPick> &picked)
{
    // The "@" typed last before the caret goes; the tokens stand in its place, in order.
    const int caret = cursorBase();
    const QString before = m_edit->textBefore(caret, kAtReach);
    const qsizetype at = before.lastIndexOf(u'@');
    // Without an "@" within kAtReach characters before the caret nothing is inserted.
    if (at < 0)
        return;
    // With "hi @bo" and the caret at 6, the "@" is at 3 and 6 - 3 = 3 characters are replaced, so
    // start is 3. Tokens of 4 and 5 characters then get the ranges 3 to 7 and 7 to 12. The detour
    // over text positions is needed because the "@" was found by counting characters of text.
    const int start = m_edit->documentPosition(m_edit->textPosition(caret) - int(before.size() - at));
    QString tokens;
    QList<MentionRange> added;
    for (const MentionPick &p : picked) {
        const QString token = LongTextEdit::toDocumentText(MentionTracker::tokenOf(p.name));
        const int from = start + int(tokens.size());
        added.append({from, from + int(token.size()), p.userId, token});
        tokens += token;
    }
    replaceProgrammatically(start, caret, tokens);
    for (const MentionRange &m : std::as_const(added))
        m_mentions.add(m);
}

QCoro::Task<void> ChatInputBar::openAtPanel()
{
    if (!m_isGroup || m_pickerOpen)
        co_return;
    // The cached records, with the id under one name whichever the server or the database used.
    QList<Json> members;
    for (const Json &m : GroupStore::instance().getMembers(m_targetId)) {
        Json r = m;
        r["user_id"] = framefields::recordId(m, "user_id", "userId").value_or(0);
        members.append(std::move(r));
    }
    if (members.isEmpty())
        co_return;
    const qint64 me = AuthStore::instance().uid();
    bool manager = false;
    for (const Json &m : std::as_const(members))
        if (json::int64(m, "user_id") == me) {
            const qint64 role = json::int64(m, "role");
            // Roles 1 and 2 count as manager for the picker; a user not found in the list does
            // not.
            manager = role == 1 || role == 2;
        }
    QList<qint64> preselected = m_mentions.atList();
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav)
        co_return;
    QPointer<ChatInputBar> self(this);
    // Set only after the early exits, which would otherwise leave it on and block the picker for
    // good. While it is set, another "@" opens no second picker.
    m_pickerOpen = true;
    auto wait = nav->pushForResult(new AtMemberMultiSelectPage(members, manager, preselected));
    const QVariant result = co_await std::move(wait);
    if (!self)
        co_return;
    m_pickerOpen = false;
    if (!AppNavigator::isOpen(self) || !result.isValid())
        co_return; // the typed "@" stays
    const QList<MentionPick> picks = AtMemberMultiSelectPage::picksOf(result);
    insertAtMembers(picks);
    m_edit->setFocus(Qt::OtherFocusReason);
}

// Reads the field and passes the text on with its ticket. m_sending blocks further taps for the
// whole time, and the scope guard clears it on every way out, exceptions included.
QCoro::Task<void> ChatInputBar::sendTyped()
{
    QPointer<ChatInputBar> self(this);
    m_sending = true;
    const auto sent = qScopeGuard([self] {
        if (self)
            self->m_sending = false;
    });
    const qint64 convId = m_convId;
    // characterCount() includes the final paragraph mark, so an empty document gives 1 - 1 = 0.
    // The ticket is opened before the read, so edits made during the read are followed too.
    const qint64 ticket = m_sentSpans.begin(m_edit->document()->characterCount() - 1);
    auto reading = m_edit->readText();
    const QString typed = co_await std::move(reading);
    if (!self || self->m_stashed) {
        // The room closed while the text was read: nothing goes.
        ChatDrafts::instance().sendEnded(convId, ticket, false, std::nullopt);
        co_return;
    }
    if (typed.isEmpty() || m_edit->isBusy()) {
        // Nothing will be sent, so the ticket is taken back at once.
        m_sentSpans.take(ticket);
        co_return;
    }
    auto sending = sendText(typed, ticket);
    co_await std::move(sending);
}

// Sends the given text, while the ticket covers all that is in the field; after a successful send
// that content is removed even if t differs from it.
void ChatInputBar::send(const QString &t)
{
    if (t.isEmpty() || m_edit->isBusy())
        return;
    detachedLogged(sendText(t, m_sentSpans.begin(m_edit->document()->characterCount() - 1)), "send text");
}

// Takes over the ticket and settles it, with take() while the room is open and through ChatDrafts
// after it has closed. The message is filled in before the first wait, so a burn time or quote
// chosen later does not change it.
QCoro::Task<void> ChatInputBar::sendText(QString t, qint64 ticket)
{
    // A quote whose message went meanwhile: nothing goes, the text stays.
    if (const std::optional<offered::State> gone = m_quoteFollow.goneNow()) {
        m_sentSpans.take(ticket);
        TopToast::show(this, offered::goneText(*gone));
        co_return;
    }
    OutgoingText out;
    out.order = OutgoingText::Order::Room;
    out.convId = m_convId;
    out.targetId = m_targetId;
    out.isGroup = m_isGroup;
    out.content = t;
    out.atList = m_mentions.atList();
    out.burnSeconds = m_burnSeconds;
    if (m_replyTo)
        out.quote(*m_replyTo, ReplyRef::Carries::Content);
    const std::optional<QString> quoted = m_replyTo ? std::optional(m_replyTo->msgId) : std::nullopt;
    QPointer<ChatInputBar> self(this);
    const qint64 convId = m_convId;
    auto send = TextSender::send(std::move(out));
    const std::optional<QString> sent = co_await std::move(send);
    if (!self || self->m_stashed) {
        // The room closed meanwhile: the conversation's draft takes out what went.
        ChatDrafts::instance().sendEnded(convId, ticket, sent.has_value(), quoted);
        co_return;
    }
    const std::optional<QPair<int, int>> span = m_sentSpans.take(ticket);
    // A message that could not be stored was not sent: its text stays for another try.
    if (sent)
        takeOutSent(span, quoted);
}

void ChatInputBar::takeOutSent(std::optional<QPair<int, int>> span, const std::optional<QString> &quoted)
{
    // A quote picked meanwhile stays for the next message.
    if (quoted && m_replyTo && m_replyTo->msgId == *quoted)
        setReplyTo(std::nullopt);
    // What was typed or pasted while it went stays (a paste still on its way in too); after
    // an edit inside the sent text the field stays as it is.
    const int end = m_edit->document()->characterCount() - 1;
    // If 5 characters were sent and 3 typed behind them, the span is 0 to 5 and end is 8, so only
    // the sent range is removed. With nothing added both ends match and the field is emptied.
    if (span && span->first == 0 && span->second == end && !m_edit->isBusy()) {
        m_mentions.reset();
        setTextProgrammatically(QString(), 0);
        m_mentions.reset();
    } else if (span) {
        m_programmatic = true; // mentions inside it go with it, later ones move
        m_edit->removeRange(span->first, span->second);
        m_programmatic = false;
        m_textDebounce.start();
        refresh();
    }
}

// Goes out at once with the current burn seconds; the typed text and the quote stay as they are.
void ChatInputBar::sendSticker(const StickerItem &sticker)
{
    detachedLogged(StickerSender::sendSticker(m_burnSeconds, m_convId, m_isGroup, sticker, m_targetId), "send sticker");
}

QCoro::Task<void> ChatInputBar::openBurnSelector()
{
    QPointer<ChatInputBar> self(this);
    auto pick = BurnPicker::open(this);
    const std::optional<int> seconds = co_await std::move(pick);
    // This tests whether a choice was made, not its value: 0 seconds passes and switches burning
    // off.
    if (!self || !seconds || !AppNavigator::isOpen(self))
        co_return;
    applyBurnChoice(*seconds);
}

void ChatInputBar::applyBurnChoice(int seconds)
{
    // Saved first, because setBurnSeconds() overwrites it and burn::applyChoice() needs both the
    // old and the new value.
    const qint64 old = m_burnSeconds;
    setBurnSeconds(seconds);
    if (burn::applyChoice(m_convId, old, seconds))
        closePanels();
}

// A new width wraps the text differently, so the field height is worked out again. The event is
// only watched and still reaches the field.
bool ChatInputBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && (event->type() == QEvent::Resize))
        refresh();
    return QWidget::eventFilter(watched, event);
}

} // namespace mobile
