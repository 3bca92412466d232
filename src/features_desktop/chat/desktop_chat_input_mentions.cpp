// Mentions in the desktop input: the "@" at the caret opens the list of the group's
// members, a pick replaces "@" and the query with the member's token, the tracker keeps
// the tokens in step with every edit and gives the message its "atList".
#include "features_desktop/chat/desktop_chat_input.h"

#include "core/models/mention_candidates.h"
#include "core/store/group_store.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "features_desktop/chat/mention_panel.h"
#include "utils/detached_task.h"

MentionPanel *DesktopChatInput1::mentionPanel() const
{
    return m_mentionPanel.data();
}

void DesktopChatInput1::onTextEdited()
{
    if (m_applyingEdit)
        return;
    const QString text = m_edit->toPlainText();
    if (const std::optional<MentionTracker::Edit> fix = m_mentions.textEdited(text, m_edit->textCursor().position())) {
        // A deletion cut into a token: the whole token goes instead.
        m_applyingEdit = true;
        m_edit->setPlainText(fix->text);
        QTextCursor c = m_edit->textCursor();
        c.setPosition(std::clamp(fix->cursor, 0, int(fix->text.size())));
        m_edit->setTextCursor(c);
        m_applyingEdit = false;
    }
    updateMentionPanel();
}

void DesktopChatInput1::updateMentionPanel()
{
    const std::optional<QString> query =
        m_isGroup ? mentions::queryAt(m_edit->toPlainText(), m_edit->textCursor().position()) : std::nullopt;
    if (!query) {
        closeMentionPanel();
        return;
    }
    const QList<Json> members = GroupStore::instance().getMembers(m_targetId);
    if (!m_mentionPanel) {
        if (members.isEmpty()) // the rows follow once the members arrive (GroupStore::changed)
            runDetached(GroupStore::instance().ensureGroupCached(m_targetId), "mention members");
        m_mentionPanel = new MentionPanel(window());
        m_mentionPanel->onSelect = [this](const MentionCandidate &row) { insertMention(row); };
        m_mentionPanel->onPointerLeft = [this] { closeMentionPanel(); };
    }
    m_mentionPanel->setRows(mentions::rows(members, *query));
    placeMentionPanel();
}

void DesktopChatInput1::placeMentionPanel()
{
    if (!m_mentionPanel)
        return;
    QWidget *button = toolButton(Tool::Mention);
    // 250 left of and 270 above the button; the card sits 4 / 2 px inside its shadow.
    const QPoint at = button->mapTo(window(), QPoint(0, 0)) + QPoint(-250 - 4, -270 - 2);
    m_mentionPanel->move(std::max(0, at.x()), std::max(0, at.y()));
    m_mentionPanel->setVisible(button->isVisible());
    m_mentionPanel->raise();
}

void DesktopChatInput1::closeMentionPanel()
{
    // Closing may come from the panel's own pointer handlers: it goes once they returned.
    if (MentionPanel *panel = m_mentionPanel.data()) {
        m_mentionPanel = nullptr;
        panel->hide();
        panel->deleteLater();
    }
}

void DesktopChatInput1::insertMention(const MentionCandidate &row)
{
    const QString text = m_edit->toPlainText();
    const std::optional<MentionTracker::Edit> edit =
        m_mentions.insertPicked(text, m_edit->textCursor().position(), {MentionPick{row.userId, row.nickname}});
    closeMentionPanel();
    if (!edit)
        return;
    m_applyingEdit = true;
    m_edit->setPlainText(edit->text);
    QTextCursor c = m_edit->textCursor();
    c.setPosition(std::clamp(edit->cursor, 0, int(edit->text.size())));
    m_edit->setTextCursor(c);
    m_applyingEdit = false;
    m_edit->setFocus();
    refresh();
}
