#pragma once
#include "widgets/placeholder_page.h"

namespace mobile {

// The information page of a one-to-one chat, pushed by the room's "more" action. It closes
// with {"convId", "msgId"} of a message picked in its chat-record search, or with nothing.
// (Its settings and search come with the later mobile chat pages.)
class ChatInfoPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit ChatInfoPage(qint64 peerUid, QWidget *parent = nullptr);
    qint64 peerUid() const { return m_peerUid; }

private:
    qint64 m_peerUid;
};

} // namespace mobile
