// Mentions in the desktop input: the "@" at the caret opens the list of the group's
// members, a pick replaces "@" and the query with the member's token, the tracker keeps
// the tokens in step with every edit and gives the message its "atList".
#include "features_desktop/chat/desktop_chat_input.h"

#include "core/models/mention_candidates.h"
#include "core/store/group_store.h"
#include "features_desktop/chat/desktop_chat_input_parts.h"
#include "features_desktop/chat/mention_panel.h"
#include "utils/logged_task.h"

#include <QTextCursor>
#include <utility>

MentionPanel *DesktopChatInput1::mentionPanel() const
{
    return m_mentionPanel.data();
}

namespace {

// How far before the caret the "@" of a query is looked for: farther, no list opens.
constexpr int kQueryReach = 256;

} // namespace

void DesktopChatInput1::onContentsChange(int at, int removed, int added)
{
    m_sentSpans.edited(at, removed, added);
    if (std::optional<QPair<int, int>> rest = m_mentions.edited(at, removed, added, !m_applyingEdit))
        m_pendingTokenRest = rest;
}

void DesktopChatInput1::onTextEdited()
{
    if (m_applyingEdit)
        return;
    if (const std::optional<QPair<int, int>> rest = std::exchange(m_pendingTokenRest, std::nullopt)) {
        // A deletion cut into a token: the whole token goes instead.
        m_applyingEdit = true;
        m_edit->removeRange(rest->first, rest->second);
        m_applyingEdit = false;
    }
    updateMentionPanel();
}

std::optional<QString> DesktopChatInput1::mentionQuery() const
{
    bool atStart = false;
    const QString before = m_edit->textBefore(m_edit->textCursor().position(), kQueryReach, &atStart);
    // An "@" at the start of what was read is the text's own start only when nothing precedes it.
    if (!atStart && before.lastIndexOf(u'@') <= 0)
        return std::nullopt;
    return mentions::queryAt(before, int(before.size()));
}

void DesktopChatInput1::updateMentionPanel()
{
    const std::optional<QString> query = m_isGroup ? mentionQuery() : std::nullopt;
    if (!query) {
        closeMentionPanel();
        return;
    }
    const QList<Json> members = GroupStore::instance().getMembers(m_targetId);
    if (!m_mentionPanel) {
        if (members.isEmpty()) // the rows follow once the members arrive (GroupStore::changed)
            detachedLogged(GroupStore::instance().ensureGroupCached(m_targetId), "mention members");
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
    closeMentionPanel();
    // The "@" typed last before the caret and the query after it become the token.
    const int caret = m_edit->textCursor().position();
    const QString before = m_edit->textBefore(caret, kQueryReach);
    const qsizetype at = before.lastIndexOf(u'@');
    if (at < 0)
        return;
    const int start = m_edit->documentPosition(m_edit->textPosition(caret) - int(before.size() - at));
    const QString token = LongTextEdit::toDocumentText(MentionTracker::tokenOf(row.nickname));
    QTextCursor c = m_edit->textCursor();
    c.setPosition(start);
    c.setPosition(caret, QTextCursor::KeepAnchor);
    m_applyingEdit = true;
    c.insertText(token);
    m_applyingEdit = false;
    m_mentions.add({start, start + int(token.size()), row.userId, token});
    m_edit->setTextCursor(c);
    m_edit->setFocus();
    refresh();
}
