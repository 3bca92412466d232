#pragma once
#include "core/models/conversation.h"
#include "core/models/message_model.h"
#include "widgets/virtual_list_view.h"

#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>

class ChatMediaController;
class ChatScrollerPc;
class ChatSelectionController;
class MessageItemDesktop;
struct StickerLibraryRequest;
class QVariantAnimation;

// The message list of the chat pane: the conversation's in-memory messages, oldest first,
// painted rows with time chips. It tells the scroller its item count, asks for the first
// screen at the bottom once, and follows appends at the bottom or of one's own messages.
class DesktopMessageList : public VirtualListView, private VirtualListDelegate
{
    Q_OBJECT
public:
    DesktopMessageList(qint64 convId, std::shared_ptr<ChatScrollerPc> scroller, ChatSelectionController *selection,
                       QWidget *parent = nullptr);
    ~DesktopMessageList() override;

    qint64 convId() const { return m_convId; }
    // Another conversation (a switch on a live pane): nothing carries over.
    void setConversation(qint64 convId, std::shared_ptr<ChatScrollerPc> scroller);
    // Reads the store now (the store's change signal is coalesced; a prepend wants the rows
    // before the anchor is restored).
    void syncFromStore();
    const QList<MessageModel> &messages() const { return m_messages; }

    // A chip above row i: the first row, or more than five minutes from the previous one.
    static bool shouldShowTime(const QList<MessageModel> &list, int i);
    // "item_<conv>_<msgId>_u<flag>_p<percent>": a row is built afresh when its upload
    // state changes by a whole percent.
    static QString rowKeyFor(qint64 convId, const MessageModel &m);
    static QPair<bool, int> uploadState(const QString &payload);
    static constexpr qsizetype kUploadPayloadUnits = 64 * 1024;

signals:
    // The user clicked a link, to be confirmed and opened.
    void linkActivated(const QString &link);
    void numberActivated(const QString &number);
    // "显示全部" under a text shown cut short.
    void fullTextRequested(const MessageModel &message);
    void avatarClicked(qint64 uid);
    // A right press on a message's bubble, at a global position.
    void menuRequested(const MessageModel &message, QPoint globalPos);
    void stickerLibraryRequested(const StickerLibraryRequest &request);

public:
    // The text selected in one bubble by dragging (empty for none).
    QString selectedText() const;
    void clearTextSelection();
    // Where a row's text lies in viewport coordinates (invalid for none).
    QRect textRectOf(int row);
    // Where "显示全部" of a row's text shown cut short lies in viewport coordinates (invalid
    // for none).
    QRect showAllRectOf(int row);
    // Where a row's bubble body and quote lie in viewport coordinates (invalid for none).
    QRect bodyRectOf(int row);
    QRect quoteRectOf(int row);
    int rowOf(const QString &msgId) const;
    // How far row `row` is into its flash after a jump to it (0: not flashing, 1: at full).
    qreal flashOf(int row) const;
    ChatMediaController *media() const { return m_media; }
    // Where a row's error mark lies in viewport coordinates (invalid for none).
    QRect failedMarkRectOf(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Covered by a page (a call) and shown again: what came meanwhile is followed when the
    // list was at its bottom, else the to-bottom arrow shows.
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    // VirtualListDelegate
    int rowCount() const override { return int(m_messages.size()); }
    QString rowKey(int row) const override;
    QString rowPlaceKey(int row) const override { return m_messages.at(row).msgId; }
    int measureRow(int row, int width) override;
    void paintRow(QPainter &painter, int row, const QRect &rect) override;
    bool rowMouseEvent(int row, QMouseEvent *event, const QPoint &local) override;
    void rowPressAborted(int row) override;
    Qt::CursorShape rowCursor(int row, const QPoint &local) override;
    void rowLeft(int row) override;

    void build();
    // The tooltip that says why the row's message failed.
    void showFailedReason(int row);
    void onStoreChanged();
    void onHighlight(std::optional<qint64> seq);
    MessageItemDesktop *itemFor(int row, int width);
    // Starts the countdowns due among the rows with one; reads the first `scanned` rows.
    void scheduleBurns(int scanned);
    void onMediaChanged(const QString &msgId, bool relayout);
    void onFrameTurned(const QString &msgId);
    void setHoverMedia(const QString &msgId);

    qint64 m_convId;
    std::shared_ptr<ChatScrollerPc> m_scroller;
    QPointer<ChatSelectionController> m_selection;
    Conversation m_conv;
    // The store's own list, shared: read it through const access only (at(), constLast()).
    // A non-const access copies every row, and the copy no longer tells the store's next
    // change from the list shown, so the whole list would be diffed again.
    QList<MessageModel> m_messages;
    int m_rememberedCount = 0;
    std::optional<qint64> m_rememberedConv;
    std::optional<QString> m_rememberedLastId;
    std::optional<qint64> m_rememberedLastSeq;
    int m_hoverRow = -1;
    std::optional<qint64> m_highlightSeq;
    qreal m_highlight = 0;
    QPointer<QVariantAnimation> m_highlightAnim;
    QSet<const void *> m_burnWatched;
    QList<int> m_burnRows; // rows whose message has a countdown, ascending
    QHash<QString, std::shared_ptr<MessageItemDesktop>> m_items;
    struct TextSelection
    {
        QString msgId;
        int anchor = 0;
        int cursor = 0;
        int shownEnd = -1; // where a text shown cut short ends; a selection to there takes the rest
    } m_textSel;
    ChatMediaController *m_media = nullptr;
    QString m_hoverMedia;  // the media body or quote under the pointer
    struct Press
    {
        QString msgId;
        int kind = 0; // MessageItemDesktop::HitKind
    } m_press;
    bool m_textDrag = false;
    bool m_textDragMoved = false;
    bool m_wordPicked = false;
};
