#pragma once
#include "core/models/mention_tracker.h"
#include "core/models/sent_spans.h"
#include "core/models/message_model.h"
#include "core/store/chat_drafts.h"
#include "core/store/offered_message.h"
#include "platform/clipboard_reader.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class ChatBurnButton;
class ChatReplyBar;
class ChatSendButton;
class ChatTextEdit;
class ChatToolButton;
class DesktopVoiceRecorder;
class DesktopEmojiPopover;
class MentionPanel;
struct MentionCandidate;
class QKeyEvent;
struct StickerItem;

// The composer at the foot of the chat pane: reply bar while answering, toolbar, and the
// text field with its floating send button. Return sends; Shift/Ctrl+Return and the
// keypad's Enter break the line; Return that an input method needs stays with it.
class DesktopChatInput1 : public QWidget
{
    Q_OBJECT
public:
    enum class Tool { Emoji, Image, Video, File, Voice, Burn, Mention };

    // `onCancelReply` clears the pane's reply state; it is required.
    DesktopChatInput1(qint64 convId, qint64 targetId, bool isGroup, std::function<void()> onCancelReply,
                      QWidget *parent = nullptr);
    ~DesktopChatInput1() override;

    // Another conversation on the same input: what was written and not sent (text, mentions,
    // quote) stays with its conversation (ChatDrafts) and the other's comes back, with the
    // rest of the per-conversation state. The input's own opening and closing do the same.
    void setConversation(qint64 convId, qint64 targetId, bool isGroup);
    void setReplyTo(std::optional<MessageModel> replyTo);

    qint64 convId() const { return m_convId; }
    bool isGroup() const { return m_isGroup; }
    const std::optional<MessageModel> &replyTo() const { return m_replyTo; }
    qint64 burnSeconds() const { return m_burnSeconds; }
    bool isSending() const { return m_sending; }

    ChatTextEdit *textEdit() const { return m_edit; }
    ChatSendButton *sendButton() const { return m_send; }
    ChatReplyBar *replyBar() const { return m_replyBar; }
    QWidget *toolButton(Tool tool) const;

    // Sends the field's text (Return and the send button). Nothing happens for blank text
    // or while a send is under way.
    void sendText();
    // Inserts at the caret, replacing the selection.
    void insertText(const QString &text);
    // The clipboard's text as it is (what a failed paste falls back to).
    void pasteTextOnly();
    // Ctrl+V. The handler, when set, may take the clipboard (an image); otherwise the paste
    // runs as for every trigger of the field (startPaste).
    void handleCtrlV();
    void setPasteHandler(std::function<bool()> handler) { m_pasteHandler = std::move(handler); }
    bool isPasting() const { return m_pasting; }

    // A file dropped on the pane, after the size and type check: routed by its ending to the
    // image, video or file sender with the conversation's stored burn setting; not awaited.
    enum class Route { Image, Video, File };
    static Route routeOf(const QString &path);
    static void sendDroppedFile(qint64 convId, QString file, bool isGroup, qint64 toUid);

    // The toolbar's picks: images (at most 9, sent one after another), one video, one file.
    QCoro::Task<void> pickImage();
    QCoro::Task<void> pickVideo();
    QCoro::Task<void> pickFile();
    // Sends a sticker at once with the burn setting; dropped while another send runs.
    QCoro::Task<void> sendStickerItem(StickerItem item);
    // Stores the burn setting for this conversation and shows it on the flame button.
    void setBurnSeconds(qint64 seconds);
    // The flame button's picker.
    QCoro::Task<void> openBurnSelector();

    DesktopVoiceRecorder *voiceRecorder() const { return m_recorder; }
    DesktopEmojiPopover *emojiPopover() const { return m_emoji; }

    // The mention list while it is open, else null.
    MentionPanel *mentionPanel() const;
    const MentionTracker &mentions() const { return m_mentions; }
    // A row of the list chosen (a click, or Enter for the first row).
    void insertMention(const MentionCandidate &row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Stores and sends the text read for `ticket`; once it went, it is taken out of the field.
    QCoro::Task<void> sendContent(QString content, qint64 ticket);
    void takeOutSent(std::optional<QPair<int, int>> span, const std::optional<QString> &quoted);
    QCoro::Task<void> sendTyped();
    bool onKey(QKeyEvent *event);
    // Every paste trigger of the field (Ctrl+V, Shift+Insert, the middle button, the menu's
    // 粘贴): a picture asks "发送图片？", text goes in (trimmed unless `asIs`).
    void startPaste(clipboardreader::Source source, bool asIs);
    QCoro::Task<void> pasteFlow(clipboardreader::Source source, bool asIs);
    void sendPastedImageBytes(QByteArray bytes, int height, int width, QString fileName);
    void sendVoiceClip(QString path);
    void onTextEdited();
    void onContentsChange(int at, int removed, int added);
    // The "@" and query just before the caret, as the mention list reads them.
    std::optional<QString> mentionQuery() const;
    void updateMentionPanel();
    void closeMentionPanel();
    void placeMentionPanel();
    void refresh();
    void placeSendButton();
    void loadConversationState();
    // desktop_chat_input_draft.cpp
    void stashDraft();
    QCoro::Task<void> restoreDraft();
    // A send that left this conversation ended (ChatDrafts).
    void onSendEnded(qint64 convId, qint64 ticket, bool sent, std::optional<QString> quotedId);

    qint64 m_convId;
    qint64 m_targetId;
    bool m_isGroup;
    qint64 m_owner; // the user signed in when the input opened
    std::function<void()> m_onCancelReply;
    std::optional<MessageModel> m_replyTo;
    QuoteFollow m_quoteFollow; // the bar closes when its message goes
    // Puts the quoted message's preview in the reply bar, read off this thread when long.
    QCoro::Task<void> showReplyPreview(MessageModel message);
    bool m_sending = false;
    bool m_composing = false;
    qint64 m_burnSeconds = 0;
    MentionTracker m_mentions;
    SentSpans m_sentSpans;
    std::function<bool()> m_pasteHandler;
    bool m_pasting = false;
    DesktopVoiceRecorder *m_recorder = nullptr;
    DesktopEmojiPopover *m_emoji = nullptr;
    QPointer<MentionPanel> m_mentionPanel;
    bool m_applyingEdit = false; // the field is being set by the mention bookkeeping
    // A deletion cut into a mention token: the rest of the token (document positions),
    // taken out once the edit is through.
    std::optional<QPair<int, int>> m_pendingTokenRest;
    // A long draft on its way into the field: kept as it came if the input turns away meanwhile.
    std::optional<ChatDraft> m_restoring;
    quint64 m_draftTurn = 0; // counts the conversations shown

    ChatReplyBar *m_replyBar = nullptr;
    QWidget *m_textArea = nullptr;
    ChatTextEdit *m_edit = nullptr;
    ChatSendButton *m_send = nullptr;
    ChatBurnButton *m_burn = nullptr;
    QList<QPair<Tool, QWidget *>> m_tools;
};
