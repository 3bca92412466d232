#pragma once
#include "utils/json.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <QWidget>

class MobileTextField;
class QScrollArea;
class QVariantAnimation;
class MemberRowsView;
class MemberLetterColumn;

// 群成员（N）: every member of a group in A–Z sections ("#" last) under a search field, with
// 群主 / 管理员 tags and a column of letters that jump to their section when tapped. A member
// whose name is blank is left out of the list but counted in the title. A row opens the
// member's profile. Reads nothing but the records it is given.
class GroupMemberListPage : public QWidget
{
    Q_OBJECT
public:
    explicit GroupMemberListPage(QList<Json> members, QWidget *parent = nullptr);

    struct Section
    {
        QString letter;
        QList<Json> members;
    };
    // The sections of `members`, in the order the list shows them.
    static QList<Section> group(const QList<Json> &members);
    // The member's name as listed: "nickname", else "name", else empty.
    static QString nameOf(const Json &member);

    const QList<Section> &sections() const { return m_sections; }
    QStringList letters() const;
    MobileTextField *searchField() const { return m_search; }
    QScrollArea *scrollArea() const { return m_scroll; }
    void search(const QString &text);
    // Scrolls (180 ms, ease-out) to the section of `letter`; nothing for a missing one.
    void jumpToLetter(const QString &letter);
    // Where the section of `letter` starts, in px from the top of the list (-1 when missing).
    int sectionOffset(const QString &letter) const;
    void openDetail(const Json &member);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild(const QList<Json> &shown);
    void placeLetters();

    QList<Json> m_members;
    QList<Section> m_sections;
    MobileTextField *m_search;
    QScrollArea *m_scroll;
    MemberRowsView *m_rows;
    MemberLetterColumn *m_letters;
    QVariantAnimation *m_jump;
};
