// What was written in the room's input and not sent stays with its conversation while the
// room is closed, and comes back when it opens again.
#include "features/chat/chat_input_bar.h"

#include "widgets/app_navigator.h"
#include "widgets/composer_draft.h"

#include <utility>

namespace mobile {

void ChatInputBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (AppNavigator::isOpen(this))
        m_wasOpen = true;
}

void ChatInputBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hidden because its page left the navigator (not covered by another page): the page is
    // only deleted later.
    if (m_wasOpen && !AppNavigator::isOpen(this))
        stashDraft();
}

void ChatInputBar::stashDraft()
{
    if (std::exchange(m_stashed, true))
        return;
    composerdraft::keep(m_convId, m_owner, m_restoring, *m_edit, m_mentions, m_sentSpans, m_replyTo);
}

QCoro::Task<void> ChatInputBar::restoreDraft()
{
    ChatDraft draft = ChatDrafts::instance().take(m_convId);
    if (draft.isEmpty())
        co_return;
    if (draft.quote)
        setReplyTo(draft.quote);
    if (draft.text.size() < LongTextEdit::kWorkerPasteUnits) {
        setTextProgrammatically(draft.text, int(draft.text.size()));
    } else {
        // Prepared on a worker and written in slices, as a paste; keys wait meanwhile.
        QPointer<ChatInputBar> self(this);
        m_restoring = draft;
        m_programmatic = true;
        auto pasting = m_edit->pasteText(draft.text);
        co_await std::move(pasting);
        if (!self)
            co_return;
        m_programmatic = false;
        m_restoring.reset();
        m_textDebounce.start();
        refresh();
    }
    composerdraft::adopt(*m_edit, draft, m_mentions, m_sentSpans);
}

void ChatInputBar::onSendEnded(qint64 convId, qint64 ticket, bool sent, std::optional<QString> quotedId)
{
    if (convId != m_convId)
        return;
    const std::optional<QPair<int, int>> span = m_sentSpans.take(ticket);
    if (sent)
        takeOutSent(span, quotedId);
}

} // namespace mobile
