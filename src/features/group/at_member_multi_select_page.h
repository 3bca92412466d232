#pragma once
// The page that picks the group members to @-mention: everyone (for managers), members by
// letter with an index column, a search field and the strip of picked avatars. It closes
// with the picked member records, or with nothing through the back arrow.
#include "core/models/mention_tracker.h"
#include "utils/json.h"

#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QVariantAnimation;
class IndexBar;
class MobileAppBar;

namespace mobile {

// What the page selects, without the page: the ordered set of picked ids (-1 = everyone)
// and the rules of a tap.
class AtMemberSelection
{
public:
    static constexpr qint64 Everyone = -1;

    AtMemberSelection(QList<Json> members, bool everyoneOffered, const QList<qint64> &preselected);

    const QList<qint64> &selected() const { return m_selected; }
    bool isTicked(qint64 id) const; // everyone ticks every member
    bool everyoneOffered() const { return m_everyoneOffered; }
    const QList<Json> &members() const { return m_members; }
    void toggle(qint64 id);
    // The picked records: everyone {"user_id": -1, "nickname": "全体成员"} first when
    // offered, then the members in the order the page got them.
    QList<Json> result() const;

private:
    QList<Json> m_members;
    bool m_everyoneOffered;
    QList<qint64> m_selected;
};

// A member's index letter: the first character of its name's pinyin, upper-cased, when
// A to Z; otherwise "#".
QString atMemberLetter(const QString &nickname);
// Members with "shownName" (a friend's remark, else "nickname") and its "indexLetter" added,
// sorted by letter ("#" last) and then by the pinyin of that name; stable.
QList<Json> sortAtMembers(const QList<Json> &members);

class AtMemberList;

class AtMemberMultiSelectPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int HeaderHeight = 24;
    static constexpr int RowHeight = 56; // 10 + 36 + 10
    static constexpr qreal Divider = 0.5;
    static constexpr int IndexStep = 16;
    static constexpr int OverlayMs = 500;

    AtMemberMultiSelectPage(QList<Json> members, bool everyoneOffered, QList<qint64> preselected,
                            QWidget *parent = nullptr);

    AtMemberSelection &selection() { return m_selection; }
    QList<Json> shownMembers() const { return m_shown; }
    QStringList indexLetters() const { return m_letters; }
    QHash<QString, qreal> letterOffsets() const { return m_offsets; }
    QString overlayLetter() const { return m_overlay; }
    QPushButton *doneButton() const { return m_done; }
    QLineEdit *searchField() const { return m_search; }
    MobileAppBar *appBar() const { return m_bar; }
    AtMemberList *list() const { return m_list; }
    IndexBar *indexColumn() const { return m_index; }
    QScrollArea *listArea() const { return m_area; }
    int stripWidthTarget() const;

    void toggle(qint64 id);
    void search(const QString &text);
    void handleIndexTap(qreal y);
    void jumpToLetter(const QString &letter);
    void done();

    // The records of a result, as mention picks.
    static QList<MentionPick> picksOf(const QVariant &result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeListParts();
    void rebuild();
    void calculateLetterPositions();
    void refreshStrip();

    AtMemberSelection m_selection;
    QList<Json> m_sorted;
    QList<Json> m_shown;
    QStringList m_letters;
    QHash<QString, qreal> m_offsets;
    QString m_overlay;
    MobileAppBar *m_bar = nullptr;
    QPushButton *m_done = nullptr;
    QLineEdit *m_search = nullptr;
    QScrollArea *m_stripArea = nullptr;
    QWidget *m_strip = nullptr;
    QScrollArea *m_area = nullptr;
    AtMemberList *m_list = nullptr;
    IndexBar *m_index = nullptr;
    QWidget *m_overlayBox = nullptr;
    QVariantAnimation *m_stripAnim = nullptr;
    QVariantAnimation *m_scrollAnim = nullptr;
};

} // namespace mobile
