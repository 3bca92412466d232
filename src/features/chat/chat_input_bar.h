#pragma once
// The mobile chat room's input: the reply bar while answering, a 48 px row (voice toggle,
// text field with its burn-after-reading chip, emoji toggle, send button or attachment
// toggle) and the 220 px panel area (emoji and stickers, or attachments). It sends texts
// and stickers itself, tracks @-mentions in groups and applies the burn picker's choice.
#include "core/models/mention_tracker.h"
#include "core/models/message_model.h"
#include "core/models/sent_spans.h"
#include "core/store/chat_drafts.h"
#include "core/store/offered_message.h"
#include "core/sticker/sticker_models.h"
#include "widgets/long_text_edit.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;
class QToolButton;
class QVariantAnimation;
class QLabel;

namespace mobile {

class AttachPanel;
class RoomAttachments;
class MobileEmojiPanel;

// The field: borderless, 1 to 4 visible lines, plain text only; a pasted megabyte keeps
// it quick (LongTextEdit).
class RoomTextEdit : public LongTextEdit
{
    Q_OBJECT
public:
    explicit RoomTextEdit(QWidget *parent = nullptr);
    // The height for the lines the text takes, 1 to 4 (only the first lines are looked at).
    int wantedHeight() const;

signals:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
};

// The reply bar: reply icon, one-line preview, close.
class ReplyStrip : public QWidget
{
    Q_OBJECT
public:
    explicit ReplyStrip(QWidget *parent = nullptr);
    void setPreview(const QString &text);
    QString preview() const { return m_text; }
    QToolButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
    QToolButton *m_close;
};

// The red flame chip with the seconds; a tap opens the burn picker.
class BurnChip : public QWidget
{
    Q_OBJECT
public:
    explicit BurnChip(QWidget *parent = nullptr);
    void setSeconds(qint64 seconds);
    qint64 seconds() const { return m_seconds; }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    qint64 m_seconds = 0;
};

class ChatInputBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 48;
    static constexpr int PanelHeight = 220;
    static constexpr int AnimMs = 160;
    static constexpr int TextDebounceMs = 30;
    static constexpr int RefocusMs = 50;
    static constexpr int JumpAfterToggleMs = 120;

    // What was written and not sent (text, mentions, quote) stays with the conversation while
    // the room is closed (ChatDrafts) and comes back when it opens again.
    ChatInputBar(qint64 convId, qint64 targetId, bool isGroup, QWidget *parent = nullptr);
    ~ChatInputBar() override;

    // After a panel toggles (120 ms later, if still open): the room brings the newest
    // messages into view when it was near them.
    std::function<void()> onPanelToggled;

    RoomTextEdit *field() const { return m_edit; }
    QString text() const;
    bool hasText() const { return m_hasText; }
    bool voiceMode() const { return m_voiceMode; }
    bool emojiShown() const { return m_showEmoji; }
    bool attachShown() const { return m_showAttach; }
    qint64 burnSeconds() const { return m_burnSeconds; }
    void setBurnSeconds(qint64 seconds);
    const std::optional<MessageModel> &replyTo() const { return m_replyTo; }
    void setReplyTo(std::optional<MessageModel> message);
    const MentionTracker &mentions() const { return m_mentions; }
    int panelAreaHeight() const;

    QToolButton *voiceToggle() const { return m_voiceBtn; }
    QToolButton *emojiToggle() const { return m_emojiBtn; }
    QToolButton *attachToggle() const { return m_attachBtn; }
    QPushButton *sendButton() const { return m_send; }
    QWidget *holdToTalk() const { return m_talk; }
    BurnChip *burnChip() const { return m_chip; }
    ReplyStrip *replyStrip() const { return m_reply; }
    MobileEmojiPanel *emojiPanel(); // built on first use
    AttachPanel *attachPanel() const { return m_attach; }
    RoomAttachments *attachments() const { return m_attachments; }
    // The 语音通话 tile of a one-to-one chat runs this: it starts a voice call with the peer.
    std::function<void()> onVoiceCall;

    void toggleVoice();
    void toggleEmoji();
    void toggleAttach();
    void closePanels();
    // The back key with a panel open: the panel goes (the room stays) and the keys return to
    // the field as after the panel's own button. False when no panel was open.
    bool closePanelByBack();
    // Sends the field's text as typed (only "" sends nothing); once it went, takes it out of
    // the field with its mentions and the reply (a message that could not be stored keeps
    // them); what was typed meanwhile stays.
    void send(const QString &text);
    void sendSticker(const StickerItem &sticker);
    // Appends at the end of the text, whatever the caret.
    void appendEmoji(const QString &emoji);
    // A mention of one member at the caret (a long press on an avatar); groups only.
    void insertAtSingle(qint64 uid, const QString &name);
    // The picker's members replace the "@" typed last.
    void insertAtMembers(const QList<MentionPick> &picked);
    QCoro::Task<void> openAtPanel();
    QCoro::Task<void> openBurnSelector();
    // The picker's choice: stored, the chip follows, a tip when it switched on or off.
    void applyBurnChoice(int seconds);

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // `ticket`: where the text sits in the field (SentSpans).
    QCoro::Task<void> sendText(QString text, qint64 ticket);
    // A text went: it leaves the field (`span`, document positions), and the quote it answered.
    void takeOutSent(std::optional<QPair<int, int>> span, const std::optional<QString> &quoted);
    // chat_input_bar_draft.cpp
    void stashDraft();
    QCoro::Task<void> restoreDraft();
    // A send of this conversation begun in a room since closed ended (ChatDrafts).
    void onSendEnded(qint64 convId, qint64 ticket, bool sent, std::optional<QString> quotedId);
    // Puts the quoted message's preview in the reply strip, read off this thread when long.
    QCoro::Task<void> showReplyPreview(MessageModel message);
    QCoro::Task<void> sendTyped();
    void onTextChanged();
    void onContentsChange(int at, int removed, int added);
    void setTextProgrammatically(const QString &text, int cursor);
    // Replaces [from, to) (document positions) by `text`, as the program's own edit.
    void replaceProgrammatically(int from, int to, const QString &text);
    void refresh();
    void animatePanel(bool open);
    void schedulePanelJump();
    // The field takes the keys again RefocusMs later (a panel closed by its own button).
    void refocusSoon();
    int cursorBase() const;

    qint64 m_convId;
    qint64 m_targetId;
    bool m_isGroup;
    qint64 m_owner; // the user signed in when the room opened
    // A long draft on its way into the field: kept as it came if the room closes meanwhile.
    std::optional<ChatDraft> m_restoring;
    // The room was shown as a page, and the draft was kept once it left the navigator: the
    // room may be opened again before this one is deleted, and must find the draft then.
    bool m_wasOpen = false;
    bool m_stashed = false;
    bool m_voiceMode = false;
    bool m_showEmoji = false;
    bool m_showAttach = false;
    bool m_hasText = false;
    bool m_programmatic = false;
    bool m_sending = false; // from the tap until the text went: a second tap sends nothing
    bool m_pickerOpen = false;
    qint64 m_burnSeconds = 0;
    std::optional<MessageModel> m_replyTo;
    QuoteFollow m_quoteFollow; // the strip closes when its message goes
    MentionTracker m_mentions;
    SentSpans m_sentSpans;
    // A deletion cut into a mention token: the rest of the token (document positions),
    // taken out once the edit is through.
    std::optional<QPair<int, int>> m_pendingTokenRest;
    QTimer m_textDebounce;

    ReplyStrip *m_reply = nullptr;
    QToolButton *m_voiceBtn = nullptr;
    QWidget *m_fieldBox = nullptr;
    RoomTextEdit *m_edit = nullptr;
    QWidget *m_talk = nullptr;
    BurnChip *m_chip = nullptr;
    QToolButton *m_emojiBtn = nullptr;
    QToolButton *m_attachBtn = nullptr;
    QPushButton *m_send = nullptr;
    QWidget *m_panelArea = nullptr;
    MobileEmojiPanel *m_emoji = nullptr;
    AttachPanel *m_attach = nullptr;
    RoomAttachments *m_attachments = nullptr;
    QVariantAnimation *m_panelAnim = nullptr;
};

} // namespace mobile
