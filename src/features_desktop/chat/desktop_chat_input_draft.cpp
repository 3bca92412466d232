// What was written in the desktop input and not sent stays with its conversation: kept when the
// input turns to another conversation or closes, given back when it shows that one again.
#include "features_desktop/chat/desktop_chat_input.h"

#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "widgets/composer_draft.h"

void DesktopChatInput1::stashDraft()
{
    composerdraft::keep(m_convId, m_owner, m_restoring, *m_edit, m_mentions, m_sentSpans, m_replyTo);
}

QCoro::Task<void> DesktopChatInput1::restoreDraft()
{
    ChatDraft draft = ChatDrafts::instance().take(m_convId);
    if (draft.isEmpty())
        co_return;
    if (draft.quote)
        setReplyTo(draft.quote);
    QPointer<DesktopChatInput1> self(this);
    const quint64 turn = m_draftTurn;
    m_applyingEdit = true; // no mention list opens for a restored "@"
    if (draft.text.size() < LongTextEdit::kWorkerPasteUnits) {
        m_edit->setText(draft.text);
    } else {
        // Prepared on a worker and written in slices, as a paste; keys wait meanwhile.
        m_restoring = draft;
        auto pasting = m_edit->pasteText(draft.text);
        co_await std::move(pasting);
        if (!self || m_draftTurn != turn)
            co_return;
        m_restoring.reset();
    }
    m_applyingEdit = false;
    composerdraft::adopt(*m_edit, draft, m_mentions, m_sentSpans);
    refresh();
}

void DesktopChatInput1::onSendEnded(qint64 convId, qint64 ticket, bool sent, std::optional<QString> quotedId)
{
    if (convId != m_convId)
        return;
    const std::optional<QPair<int, int>> span = m_sentSpans.take(ticket);
    if (sent)
        takeOutSent(span, quotedId);
    refresh();
}
