#pragma once
#include "core/db/message_dao.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>

class QLabel;
class QLineEdit;
class QStackedLayout;
class SearchResultList;

namespace mobile {

// Searches the stored text messages of one chat on the keyboard's search action and lists
// the hits newest first; a picked hit closes the page with {"convId", "msgId"}.
class SearchChatRecordPage : public QWidget
{
    Q_OBJECT
public:
    SearchChatRecordPage(qint64 targetId, bool isGroup, QWidget *parent = nullptr);

    qint64 convId() const { return m_convId; }
    QLineEdit *field() const { return m_field; }
    SearchResultList *results() const { return m_list; }
    QString keyword() const { return m_keyword; }
    bool showsEmpty() const;

    // The keyboard's search action. Blank text keeps the results; of overlapping searches
    // only the latest fills the list.
    QCoro::Task<void> search();
    void jumpToRecord(int row);

    // Opens the search over `from` (an information page); a picked hit closes `from` too,
    // with the same result, so the room below it receives the message to jump to.
    static QCoro::Task<void> openAndHandBack(QWidget *from, qint64 targetId, bool isGroup);

    // "HH:mm" today, "昨天", "MM-dd" this year, else "yyyy/MM/dd" (local time).
    static QString formatChatTime(qint64 ms, const QDateTime &now = QDateTime::currentDateTime());

private:
    void refresh();

    qint64 m_convId;
    bool m_isGroup;
    QString m_keyword;
    quint64 m_serial = 0;
    QLineEdit *m_field;
    QStackedLayout *m_stack;
    QLabel *m_empty;
    SearchResultList *m_list;
};

} // namespace mobile
