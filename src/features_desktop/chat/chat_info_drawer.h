#pragma once
#include "widgets/pressable.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>

class LetterAvatar;
class PcSwitchRow;
class QLabel;

// A centred 48 px entry of the drawer ("查找聊天记录", "清空聊天记录"): white, light grey
// under the pointer, its title turning to the hover colour.
class DrawerEntryRow : public Pressable
{
    Q_OBJECT
public:
    DrawerEntryRow(const QString &title, QColor color, QColor hoverColor, std::function<void()> onTap,
                   QWidget *parent = nullptr);
    QColor titleColor() const;

protected:
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    void tint(bool hover);
    QLabel *m_label;
    QColor m_color;
    QColor m_hover;
};

// The private-chat information drawer: the peer's avatar and name, the pin and
// do-not-disturb switches, the chat-record search and the clearing of the history. Blank
// while the peer is not a friend. The switches follow the conversation in the chat store.
class ChatInfoDrawer : public QWidget
{
    Q_OBJECT
public:
    ChatInfoDrawer(qint64 convId, qint64 targetId, std::function<void(qint64)> onJumpToSeq,
                   std::function<void()> onClose, QWidget *parent = nullptr);

    qint64 convId() const { return m_convId; }
    qint64 targetId() const { return m_targetId; }
    // Shows the friend's card; false while the drawer is blank.
    bool isFilled() const;
    LetterAvatar *avatar() const { return m_avatar; }
    QLabel *nameLabel() const { return m_name; }
    PcSwitchRow *pinRow() const { return m_pin; }
    PcSwitchRow *muteRow() const { return m_mute; }
    DrawerEntryRow *searchRow() const { return m_search; }
    DrawerEntryRow *clearRow() const { return m_clear; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshFriend();
    void refreshSwitches();
    // Writes the negation of the stored flag ("pinned" or "mute"); a failed write puts the
    // switch back.
    QCoro::Task<void> toggleFlag(QString column);
    QCoro::Task<void> searchHistory();
    QCoro::Task<void> clearHistory();

    qint64 m_convId;
    qint64 m_targetId;
    std::function<void(qint64)> m_onJumpToSeq;
    std::function<void()> m_onClose;
    QWidget *m_body;
    LetterAvatar *m_avatar;
    QLabel *m_name;
    PcSwitchRow *m_pin;
    PcSwitchRow *m_mute;
    DrawerEntryRow *m_search;
    DrawerEntryRow *m_clear;
};
