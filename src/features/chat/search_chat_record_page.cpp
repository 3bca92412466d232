/*
 * Runs a keyword search over one conversation's stored messages and hands the picked hit back as
 * the page's result. Enter in the field starts a coroutine that waits for the message DAO's
 * worker, fills the list and switches a stack between that list and an empty label. A serial
 * number ties each answer to the search that asked for it, since several can be under way at once.
 * A pick pops the page with the two ids, and a caller that opened it through openAndHandBack is
 * then popped with the same result.
 */
#include "features/chat/search_chat_record_page.h"

#include "core/auth/auth_store.h"
#include "core/models/im_constants.h"
#include "features_desktop/group/search_chat_record_popup_pc.h"
#include "widgets/grapheme_limit.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/pc/line_icons.h"
#include "widgets/mobile_page.h"
#include "widgets/theme.h"

#include <QAction>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace mobile {

// A group's target id is already its conversation id; a private one is derived from both users, so
// the signed-in uid has to be known when the page is built.
SearchChatRecordPage::SearchChatRecordPage(qint64 targetId, bool isGroup, QWidget *parent)
    : QWidget(parent), m_convId(isGroup ? targetId : PrivateConvId(AuthStore::instance().uid(), targetId)),
      m_isGroup(isGroup)
{
    setObjectName(QStringLiteral("SearchChatRecordPage"));
    MobileAppBar::Style style;
    style.leading = MobileAppBar::Leading::Back;
    auto *bar = new MobileAppBar(QStringLiteral("查找聊天记录"), style);
    QVBoxLayout *col = mobilepage::column(this, Theme::color(Theme::kPageBackground), bar);

    auto *strip = new QWidget(this);
    mobilepage::fill(strip, Qt::white);
    auto *stripRow = new QVBoxLayout(strip);
    stripRow->setContentsMargins(12, 8, 12, 8);
    m_field = new QLineEdit(strip);
    m_field->setObjectName(QStringLiteral("recordSearchField"));
    m_field->setPlaceholderText(QStringLiteral("搜索聊天记录"));
    m_field->setFixedHeight(36);
    graphemelimit::attach(m_field, 200); // characters as the user counts them, not UTF-16 units
    m_field->addAction(QIcon(lineIcon(LineIcon::Search, 18, QColor(0x9E, 0x9E, 0x9E))), QLineEdit::LeadingPosition);
    m_field->setStyleSheet(QStringLiteral(
        "QLineEdit{background:#F2F2F2;border:none;border-radius:8px;padding:0 8px;font-size:14px;color:#222;}"));
    stripRow->addWidget(m_field);
    col->addWidget(strip);

    auto *body = new QWidget(this);
    m_stack = new QStackedLayout(body);
    m_empty = new QLabel(QStringLiteral("无搜索结果"), body);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:14px;"));
    m_list = new SearchResultList(body);
    m_list->setLook(SearchResultList::Look::mobile());
    // `now` is left to its default, which is evaluated at each call, so a label formatted after
    // midnight uses the new day.
    m_list->timeText = [](qint64 ms) { return formatChatTime(ms); };
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_list);
    col->addWidget(body, 1);

    connect(m_field, &QLineEdit::returnPressed, this, [this] { search(); });
    connect(m_list, &SearchResultList::picked, this, &SearchChatRecordPage::jumpToRecord);
    refresh();
}

bool SearchChatRecordPage::showsEmpty() const { return m_stack->currentWidget() == m_empty; }

void SearchChatRecordPage::refresh()
{
    m_stack->setCurrentWidget(m_list->results().isEmpty() ? static_cast<QWidget *>(m_empty) : m_list);
}

QCoro::Task<void> SearchChatRecordPage::search()
{
    const QString text = m_field->text().trimmed();
    if (text.isEmpty())
        co_return;
    m_keyword = text;
    // The rows still shown take the new keyword's highlight at once.
    m_list->setResults(m_list->results(), text);
    // Taken before the wait: if two searches get 1 and 2, m_serial is 2 when the first answer
    // arrives, and 1 != 2 drops it.
    const quint64 serial = ++m_serial;
    // The page can be destroyed while the worker runs, so after the wait members are reached only
    // through this pointer, once it is checked.
    QPointer<SearchChatRecordPage> self(this);
    // Stays unset when the search throws, which keeps the old rows; an empty list is a real answer
    // and brings up the empty label.
    std::optional<QList<MessageSearchHit>> hits;
    try {
        auto find = MessageDAO::searchTextInWorker(m_convId, m_isGroup, text);
        hits = co_await std::move(find);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 查找聊天记录失败: ") + QString::fromUtf8(e.what());
    }
    // A later search owns the list: an earlier answer arriving after it is dropped.
    if (!self || serial != self->m_serial || !hits)
        co_return;
    self->m_list->setResults(*hits, text);
    self->refresh();
}

QCoro::Task<void> SearchChatRecordPage::openAndHandBack(QWidget *from, qint64 targetId, bool isGroup)
{
    AppNavigator *nav = AppNavigator::of(from);
    if (!nav)
        co_return;
    // `from` may be gone by the time the result comes, hence the guarded pointer and the second
    // navigator lookup below.
    QPointer<QWidget> page(from);
    auto wait = nav->pushForResult(new SearchChatRecordPage(targetId, isGroup));
    const QVariant result = co_await std::move(wait);
    // Closing the search without a pick gives no valid result, and `from` then stays open.
    if (!AppNavigator::isOpen(page) || !result.isValid() || result.isNull())
        co_return;
    if (AppNavigator *n = AppNavigator::of(page))
        n->popPage(page, result);
}

void SearchChatRecordPage::jumpToRecord(int row)
{
    if (row < 0 || row >= m_list->results().size())
        return;
    const QString msgId = m_list->results()[row].msgId;
    if (msgId.isEmpty())
        return;
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->popPage(this, QVariantMap{{QStringLiteral("convId"), m_convId}, {QStringLiteral("msgId"), msgId}});
}

QString SearchChatRecordPage::formatChatTime(qint64 ms, const QDateTime &now)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    const QDate d = t.date();
    const QDate today = now.date();
    if (d == today)
        return t.toString(QStringLiteral("HH:mm"));
    // Tested before the year, so on New Year's Day a message from the day before still reads 昨天,
    // while one from two days before gets the full form.
    if (d == today.addDays(-1))
        return QStringLiteral("昨天");
    if (d.year() == today.year())
        return t.toString(QStringLiteral("MM-dd"));
    return t.toString(QStringLiteral("yyyy/MM/dd"));
}

} // namespace mobile
