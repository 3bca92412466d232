#pragma once
// The mobile page that names a new group, ticks the friends who join it and creates it on
// the server; on success it gives its place to the new group's chat room.
#include "features_desktop/contacts/contact_index.h"
#include "widgets/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class IndexBar;
class LetterBubble;
class QLineEdit;
class QScrollArea;
class QTimer;
class QVariantAnimation;
class MobileAppBar;

namespace mobile {
class BarActionButton;
class PickRows;
} // namespace mobile

// Back is refused while the group is being created (the room takes the page's place then).
class CreateGroupPage : public QWidget, public BackGuard
{
    Q_OBJECT
public:
    static constexpr int kHeader = 24;
    static constexpr double kStride = 52.5; // a row and its divider
    static constexpr int kCellHeight = 22;
    static constexpr int kCellWidth = 26;
    static constexpr int kStripStep = 40;
    static constexpr int kStripMax = 7;
    static constexpr int kOverlayMs = 500;
    static constexpr int kReleaseMs = 200;

    explicit CreateGroupPage(QWidget *parent = nullptr);

    // The name a friend row shows: the remark as stored when not empty, else the name,
    // else "未知".
    static QString displayNameOf(const Json &row);
    // One entry per friend row with a numeric id (others cannot be picked), with pinyin and
    // letter, A-Z then "#"; within a letter by pinyin. Safe on a worker thread.
    static QList<contactindex::Entry> friendEntries(const QList<Json> &rows);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *searchField() const { return m_search; }
    mobile::BarActionButton *createButton() const { return m_create; }
    mobile::PickRows *list() const { return m_list; }
    IndexBar *indexBar() const { return m_bar; }
    QWidget *strip() const { return m_strip; }
    QScrollArea *stripArea() const { return m_stripArea; }
    const QList<contactindex::Entry> &allFriends() const { return m_all; }
    const QList<contactindex::Entry> &shownFriends() const { return m_shown; }
    const QList<qint64> &selected() const { return m_selected; }
    const QStringList &indexLetters() const { return m_letters; }
    const contactindex::LetterOffsets &letterOffsets() const { return m_offsets; }
    QString overlayLetter() const { return m_overlay; }
    bool isLoading() const { return m_loading; }
    bool isCreating() const { return m_creating; }
    bool allowUserBack() override { return !m_creating; }
    int stripWidthTarget() const;

    void toggle(qint64 id);
    void search(const QString &text);
    void jumpToLetter(const QString &letter, bool immediate);
    QCoro::Task<void> createGroup();
    // Runs when the page opens; done when the list shows the friends.
    QCoro::Task<void> loadFriends();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void refreshButton();
    void refreshStrip();
    void scheduleOffsets();
    void calculateOffsets();
    void placeListParts();
    void showOverlay(const QString &letter);
    void onLetterPicked(const QString &letter);
    void onBarReleased();

    QList<contactindex::Entry> m_all;
    QList<contactindex::Entry> m_shown;
    QList<qint64> m_selected; // in the order ticked
    QStringList m_letters;
    contactindex::LetterOffsets m_offsets;
    QString m_offsetsKey;
    bool m_offsetsScheduled = false;
    bool m_loading = false;
    bool m_creating = false; // the create request runs
    QString m_overlay;
    bool m_overlayWaitsForDrag = false;

    MobileAppBar *m_appBar = nullptr;
    mobile::BarActionButton *m_create = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_search = nullptr;
    QScrollArea *m_stripArea = nullptr;
    QWidget *m_strip = nullptr;
    QWidget *m_listHost = nullptr;
    mobile::PickRows *m_list = nullptr;
    IndexBar *m_bar = nullptr;
    LetterBubble *m_bubble = nullptr;
    QTimer *m_overlayTimer = nullptr;
    QVariantAnimation *m_stripAnim = nullptr;
    QVariantAnimation *m_scrollAnim = nullptr;
};
