#include "features_desktop/chat/desktop_chat_input.h"

#include "core/auth/auth_store.h"
#include "core/db/conversation_dao.h"
#include "core/models/reply_ref.h"
#include "core/sender/text_sender.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "utils/logged_task.h"
#include "features_desktop/chat/desktop_voice_recorder.h"
#include "features_desktop/chat/desktop_emoji_popover.h"
#include "core/sticker/sticker_models.h"
#include "core/store/chat_store.h"
#include "core/store/group_store.h"
#include "core/models/mention_candidates.h"
#include "features_desktop/chat/mention_panel.h"
#include "widgets/top_toast.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The text area: white, with a thin line on top.
class TextArea : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.fillRect(QRect(0, 0, width(), 1), QColor(0xE0, 0xE0, 0xE0));
    }
};

bool isMainEnter(const QKeyEvent *e)
{
    // The keypad's Enter is Key_Enter; a Return flagged as keypad is the keypad's too.
    return e->key() == Qt::Key_Return && !(e->modifiers() & Qt::KeypadModifier);
}

} // namespace

DesktopChatInput1::DesktopChatInput1(qint64 convId, qint64 targetId, bool isGroup,
                                     std::function<void()> onCancelReply, QWidget *parent)
    : QWidget(parent), m_convId(convId), m_targetId(targetId), m_isGroup(isGroup),
      m_owner(AuthStore::instance().uid()), m_onCancelReply(std::move(onCancelReply))
{
    Q_ASSERT(m_onCancelReply);
    setObjectName(QStringLiteral("DesktopChatInput1"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    m_replyBar = new ChatReplyBar(this);
    m_replyBar->hide();
    connect(m_replyBar, &ChatReplyBar::cancelRequested, this, [this] { m_onCancelReply(); });
    col->addWidget(m_replyBar);

    auto *toolbar = new QWidget(this);
    toolbar->setFixedHeight(40);
    auto *tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(12, 0, 12, 0);
    tools->setSpacing(8); // 4 on each side of every button
    const auto addTool = [&](Tool tool, LineIcon icon, const QString &tip) {
        auto *b = new ChatToolButton(icon, tip, toolbar);
        tools->addWidget(b);
        m_tools.append({tool, b});
    };
    addTool(Tool::Emoji, LineIcon::Emoji, QStringLiteral("表情"));
    addTool(Tool::Image, LineIcon::Image, QStringLiteral("发送图片"));
    addTool(Tool::Video, LineIcon::Video, QStringLiteral("发送视频"));
    addTool(Tool::File, LineIcon::File, QStringLiteral("发送文件"));
    addTool(Tool::Voice, LineIcon::Mic, QStringLiteral("发语音"));
    m_burn = new ChatBurnButton(toolbar);
    tools->addWidget(m_burn);
    m_tools.append({Tool::Burn, m_burn});
    addTool(Tool::Mention, LineIcon::At, QStringLiteral("提醒某人"));
    tools->addStretch(1);
    col->addWidget(toolbar);

    m_textArea = new TextArea(this);
    auto *areaLayout = new QVBoxLayout(m_textArea);
    areaLayout->setContentsMargins(12, 5, 12, 4); // 4 below the 1 px line
    m_edit = new ChatTextEdit(m_textArea);
    areaLayout->addWidget(m_edit);
    col->addWidget(m_textArea);
    m_edit->installEventFilter(this);
    // Every paste of the field (keys, middle button, its menu) may bring a picture.
    m_edit->setPasteRoute([this](clipboardreader::Source source, bool asIs) { startPaste(source, asIs); });
    // The mention ranges follow each edit where it happened; the list and the send button
    // look at the caret and the start of the text only, so a long text costs a key nothing.
    connect(m_edit->document(), &QTextDocument::contentsChange, this, &DesktopChatInput1::onContentsChange);
    connect(m_edit, &QPlainTextEdit::textChanged, this, &DesktopChatInput1::refresh);
    connect(m_edit, &QPlainTextEdit::textChanged, this, &DesktopChatInput1::onTextEdited);

    m_send = new ChatSendButton(m_textArea);
    connect(m_send, &QAbstractButton::clicked, this, &DesktopChatInput1::sendText);

    const auto onTool = [this](Tool tool, auto run) {
        connect(static_cast<Pressable *>(toolButton(tool)), &Pressable::clicked, this, run);
    };
    onTool(Tool::Image, [this] { detachedLogged(pickImage(), "pickImage"); });
    onTool(Tool::Video, [this] { detachedLogged(pickVideo(), "pickVideo"); });
    onTool(Tool::File, [this] { detachedLogged(pickFile(), "pickFile"); });
    onTool(Tool::Burn, [this] { detachedLogged(openBurnSelector(), "openBurnSelector"); });
    onTool(Tool::Mention, [this] {
        m_edit->setFocus();
        insertText(QStringLiteral("@"));
    });
    // Members that arrive while the list is open fill it.
    connect(&GroupStore::instance(), &GroupStore::changed, this, [this] {
        if (m_mentionPanel)
            updateMentionPanel();
    });
    m_emoji = new DesktopEmojiPopover(
        toolButton(Tool::Emoji),
        [this](QString emoji) {
            insertText(emoji);
            m_edit->setFocus(); // the panel's click took it
        },
        [this](StickerItem item) { detachedLogged(sendStickerItem(std::move(item)), "sticker"); }, this);
    m_recorder = new DesktopVoiceRecorder(static_cast<ChatToolButton *>(toolButton(Tool::Voice)),
                                          [this](QString path) { sendVoiceClip(std::move(path)); }, this);

    connect(&ChatDrafts::instance(), &ChatDrafts::sendEndedInInput, this, &DesktopChatInput1::onSendEnded);
    refresh();
    detachedLogged(restoreDraft(), "draft");
    // After the first frame: focus and the conversation's burn setting.
    QTimer::singleShot(0, this, &DesktopChatInput1::loadConversationState);
}

DesktopChatInput1::~DesktopChatInput1()
{
    stashDraft();
    // A recording still running is thrown away with its file; the list lives on the window.
    m_recorder->cancel();
    closeMentionPanel();
}

QWidget *DesktopChatInput1::toolButton(Tool tool) const
{
    for (const auto &[t, w] : m_tools)
        if (t == tool)
            return w;
    return nullptr;
}

void DesktopChatInput1::setConversation(qint64 convId, qint64 targetId, bool isGroup)
{
    m_targetId = targetId;
    m_isGroup = isGroup;
    if (convId == m_convId) {
        refresh();
        return;
    }
    stashDraft();
    m_convId = convId;
    m_recorder->cancel();
    closeMentionPanel();
    m_emoji->hide();
    ++m_draftTurn;
    m_restoring.reset();
    m_applyingEdit = true;
    m_edit->setText(QString()); // a paste still on its way in stops
    m_applyingEdit = false;
    m_mentions.reset();
    m_sentSpans = SentSpans();
    m_pendingTokenRest.reset();
    setReplyTo(std::nullopt);
    detachedLogged(restoreDraft(), "draft");
    QTimer::singleShot(0, this, &DesktopChatInput1::loadConversationState);
}

void DesktopChatInput1::setReplyTo(std::optional<MessageModel> replyTo)
{
    m_replyTo = std::move(replyTo);
    m_quoteFollow.follow(this, m_replyTo, [this] { m_onCancelReply(); });
    m_replyBar->setPreview(QString());
    if (m_replyTo)
        detachedLogged(showReplyPreview(*m_replyTo), "reply preview");
    refresh();
}

QCoro::Task<void> DesktopChatInput1::showReplyPreview(MessageModel message)
{
    QPointer<DesktopChatInput1> self(this);
    auto reading = ReplyRef::shownPreview(message.msgType, message.payload);
    const QString text = co_await std::move(reading);
    // Still the message quoted (another may have been chosen meanwhile).
    if (self && m_replyTo && m_replyTo->msgId == message.msgId)
        m_replyBar->setPreview(text);
}

void DesktopChatInput1::loadConversationState()
{
    m_edit->setFocus();
    try {
        m_burnSeconds = qMax<qint64>(0, ConversationDAO().getBurnSeconds(m_convId));
    } catch (const std::exception &e) {
        qWarning().noquote() << "❌ 阅后即焚设置读取失败:" << e.what();
        m_burnSeconds = 0;
    }
    refresh();
}

void DesktopChatInput1::refresh()
{
    m_replyBar->setVisible(m_replyTo.has_value());
    toolButton(Tool::Mention)->setVisible(m_isGroup);
    m_burn->setSeconds(m_burnSeconds);
    m_composing = m_edit->isComposing();
    const bool hasText = !m_edit->isBlank();
    m_send->setVisible(hasText && !m_sending);
    placeSendButton();
}

void DesktopChatInput1::placeSendButton()
{
    m_send->resize(m_send->sizeHint());
    m_send->move(m_textArea->width() - 8 - m_send->width(), m_textArea->height() - 8 - m_send->height());
    m_send->raise();
}

void DesktopChatInput1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSendButton();
}

void DesktopChatInput1::sendText()
{
    // Not while a paste is on its way in: what was sent would lack it.
    if (m_sending || m_pasting || m_edit->isBusy() || m_edit->isBlank())
        return;
    // A quote whose message went meanwhile: nothing goes, the text stays.
    if (const std::optional<offered::State> gone = m_quoteFollow.goneNow()) {
        TopToast::show(this, offered::goneText(*gone));
        return;
    }
    m_sending = true; // from the key on: a second Return sends nothing
    detachedLogged(sendTyped(), "send text");
}

QCoro::Task<void> DesktopChatInput1::sendTyped()
{
    QPointer<DesktopChatInput1> self(this);
    const qint64 convId = m_convId;
    const qint64 ticket = m_sentSpans.begin(m_edit->document()->characterCount() - 1);
    auto reading = m_edit->readText();
    const QString content = TextSender::trimTrailing(co_await std::move(reading));
    if (!self || m_convId != convId) {
        // The input left the conversation while the text was read: nothing goes.
        ChatDrafts::instance().sendEnded(convId, ticket, false, std::nullopt);
        if (self) {
            m_sending = false;
            refresh();
        }
        co_return;
    }
    auto sending = sendContent(content, ticket);
    co_await std::move(sending);
}

QCoro::Task<void> DesktopChatInput1::sendContent(QString content, qint64 ticket)
{
    m_sending = true;
    refresh();
    QPointer<DesktopChatInput1> self(this);
    OutgoingText out;
    out.convId = m_convId;
    out.targetId = m_targetId;
    out.isGroup = m_isGroup;
    out.content = content;
    out.atList = m_mentions.atList();
    out.burnSeconds = m_burnSeconds;
    if (m_replyTo)
        out.quote(*m_replyTo, ReplyRef::Carries::Preview);
    const std::optional<QString> quoted = m_replyTo ? std::optional(m_replyTo->msgId) : std::nullopt;
    const qint64 convId = m_convId;
    auto send = TextSender::send(std::move(out));
    const std::optional<QString> sent = co_await std::move(send);
    if (!self || m_convId != convId) {
        // The conversation's draft, or the input that shows it now, takes out what went.
        ChatDrafts::instance().sendEnded(convId, ticket, sent.has_value(), quoted);
        if (self) {
            m_sending = false;
            refresh();
        }
        co_return;
    }
    // A message that could not be stored was not sent: its text stays for another try.
    const std::optional<QPair<int, int>> span = m_sentSpans.take(ticket);
    if (sent)
        takeOutSent(span, quoted);
    m_sending = false;
    refresh();
    m_edit->setFocus();
}

void DesktopChatInput1::takeOutSent(std::optional<QPair<int, int>> span, const std::optional<QString> &quoted)
{
    // What was typed or pasted while it went stays; after an edit inside the sent text the
    // field stays as it is.
    const int end = m_edit->document()->characterCount() - 1;
    if (span && span->first == 0 && span->second == end) {
        m_edit->clear();
        m_mentions.reset();
    } else if (span) {
        m_applyingEdit = true; // mentions inside it go with it, later ones move
        m_edit->removeRange(span->first, span->second);
        m_applyingEdit = false;
    }
    // A quote picked meanwhile stays for the next message.
    if (!m_replyTo || (quoted && m_replyTo->msgId == *quoted))
        m_onCancelReply();
}

void DesktopChatInput1::insertText(const QString &text)
{
    m_edit->insertText(text); // replaces the selection; the caret ends after the text
    refresh();
}

void DesktopChatInput1::pasteTextOnly()
{
    detachedLogged(m_edit->pasteFromClipboard(), "paste text"); // the send button follows the text
}

bool DesktopChatInput1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::KeyPress)
            return onKey(static_cast<QKeyEvent *>(event));
        if (event->type() == QEvent::InputMethod) {
            // The send button follows text that the input method commits.
            QTimer::singleShot(0, this, [this] {
                if (m_composing != m_edit->isComposing())
                    refresh();
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool DesktopChatInput1::onKey(QKeyEvent *e)
{
    // A paste on its way in, or the text read to be sent: the key comes once it is through.
    if (m_edit->isBusy() && m_edit->keep(e))
        return true;
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool composing = m_edit->isComposing();
    const bool enter = isMainEnter(e);
    if ((mods & Qt::ShiftModifier) && e->key() == Qt::Key_Insert) {
        m_edit->requestPaste(clipboardreader::Source::Clipboard, true);
        return true;
    }
    if ((mods & Qt::ControlModifier) && e->key() == Qt::Key_V) {
        handleCtrlV();
        return true;
    }
    if (!composing && enter && (mods & (Qt::ShiftModifier | Qt::ControlModifier))) {
        insertText(QStringLiteral("\n"));
        return true;
    }
    if (e->key() == Qt::Key_Escape && m_mentionPanel) {
        closeMentionPanel();
        return true;
    }
    if (!enter || composing)
        return false;
    // With the mention list open Enter takes its first row (everyone).
    if (m_mentionPanel && !m_mentionPanel->rows().isEmpty()) {
        if (!e->isAutoRepeat())
            insertMention(m_mentionPanel->rows().first());
        return true;
    }
    // Held Return: the first press sends, the repeats neither send nor fill the field.
    if (!e->isAutoRepeat())
        sendText();
    return true;
}
