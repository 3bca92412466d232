#include "features_desktop/root/global_search.h"

#include "core/models/im_constants.h"
#include "utils/pinyin.h"
#include "widgets/letter_avatar.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kMaxPerKind = 20;

// A record value as text: strings as they are, numbers in decimal, null/absent empty.
QString textOf(const Json &record, const char *key)
{
    if (!record.is_object() || !record.contains(key))
        return {};
    const Json &v = record[key];
    if (v.is_string())
        return json::toQString(v.get<std::string>());
    if (v.is_null())
        return {};
    return json::toQString(v.dump());
}

bool present(const Json &record, const char *key) { return record.is_object() && record.contains(key) && !record[key].is_null(); }

// `keys` match on their text; `nameKeys` (Chinese names) also on their pinyin and initials,
// so "zs" and "zhangsan" find 张三.
bool matches(const Json &record, std::initializer_list<const char *> keys, std::initializer_list<const char *> nameKeys,
             const QString &q)
{
    for (const char *k : keys)
        if (textOf(record, k).toLower().contains(q))
            return true;
    for (const char *k : nameKeys) {
        const QString name = textOf(record, k);
        if (name.isEmpty() || name.toLower() == pinyin::toneless(name))
            continue; // no Chinese in it: the plain text above already decided
        const pinyin::NameKeys nk = pinyin::keys(name);
        if (nk.full.contains(q) || nk.initials.contains(q))
            return true;
    }
    return false;
}

std::optional<qint64> firstId(const Json &record, std::initializer_list<const char *> keys)
{
    for (const char *k : keys) {
        if (!present(record, k))
            continue;
        bool ok = false;
        const qint64 id = textOf(record, k).toLongLong(&ok);
        return ok ? std::optional<qint64>(id) : std::nullopt;
    }
    return std::nullopt;
}

QString firstText(const Json &record, std::initializer_list<const char *> keys)
{
    for (const char *k : keys)
        if (present(record, k))
            return textOf(record, k);
    return {};
}

// One result row; the panel handles hover and clicks.
class ResultTile : public QWidget
{
public:
    ResultTile(const SearchHit &hit, const QString &query, bool hovered, QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(52);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(hovered ? QStringLiteral("background:#EFF6FF;") : QStringLiteral("background:transparent;"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(10);
        auto *avatar = new LetterAvatar(hit.title, 32, hit.avatar, this);
        row->addWidget(avatar);
        auto *col = new QVBoxLayout();
        col->setSpacing(2);
        col->addStretch(1);
        auto *title = new QLabel(this);
        title->setTextFormat(Qt::RichText);
        title->setText(SearchPanel::highlightHtml(hit.title, query));
        title->setStyleSheet(hovered ? QStringLiteral("font-size:13px;font-weight:600;color:#1F1F1F;")
                                     : QStringLiteral("font-size:13px;color:#1F1F1F;"));
        col->addWidget(title);
        if (!hit.subtitle.trimmed().isEmpty()) {
            auto *sub = new QLabel(hit.subtitle, this);
            sub->setTextFormat(Qt::PlainText);
            sub->setStyleSheet(QStringLiteral("font-size:12px;color:#9E9E9E;"));
            col->addWidget(sub);
        }
        col->addStretch(1);
        row->addLayout(col, 1);
        for (QWidget *w : findChildren<QWidget *>())
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // Taken, so that the release comes back to this row (the panel opens it then).
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
};

} // namespace

SearchResults searchRecords(const std::vector<Json> &friends, const std::vector<Json> &groups, const QString &query,
                            qint64 myUid)
{
    SearchResults out;
    const QString q = query.toLower();
    QList<SearchHit> friendHits, groupHits;
    for (const Json &f : friends) {
        if (!matches(f, {"remark", "nickname", "name", "phoneNumber", "phone_number", "wechat", "friend_id", "user_id", "id"},
                     {"remark", "nickname", "name"}, q))
            continue;
        if (out.friendMatches++ >= kMaxPerKind)
            continue;
        const auto id = firstId(f, {"friendId", "friend_id", "user_id", "id"});
        if (!id)
            continue;
        SearchHit h;
        const QString remark = textOf(f, "remark");
        h.title = !remark.isEmpty() ? remark
                  : present(f, "nickname") ? textOf(f, "nickname")
                  : present(f, "name") ? textOf(f, "name")
                                       : QStringLiteral("联系人");
        h.subtitle = firstText(f, {"nickname", "name"});
        h.targetId = *id;
        h.convId = PrivateConvId(myUid, *id);
        h.avatar = firstText(f, {"avatar", "headImg", "head_image", "portrait", "photo"});
        friendHits.append(h);
    }
    for (const Json &g : groups) {
        if (!matches(g, {"name", "group_name", "group_id", "id"}, {"name", "group_name"}, q))
            continue;
        if (out.groupMatches++ >= kMaxPerKind)
            continue;
        const auto id = firstId(g, {"groupId", "group_id", "id"});
        if (!id)
            continue;
        SearchHit h;
        h.isGroup = true;
        h.title = present(g, "name") ? textOf(g, "name") : present(g, "group_name") ? textOf(g, "group_name") : QStringLiteral("群聊");
        h.targetId = h.convId = *id;
        h.avatar = firstText(g, {"avatar", "groupAvatar", "group_avatar", "headImg", "head_image"});
        groupHits.append(h);
    }
    out.hits = friendHits + groupHits;
    return out;
}

QString SearchPanel::highlightHtml(const QString &title, const QString &query)
{
    const int at = query.isEmpty() ? -1 : title.toLower().indexOf(query.toLower());
    if (at < 0)
        return title.toHtmlEscaped();
    return title.left(at).toHtmlEscaped() + QStringLiteral("<span style=\"color:#07C160;font-weight:600;\">")
           + title.mid(at, query.size()).toHtmlEscaped() + QStringLiteral("</span>")
           + title.mid(at + query.size()).toHtmlEscaped();
}

SearchPanel::SearchPanel(const SearchResults &results, const QString &query, QWidget *parent)
    : QWidget(parent), m_results(results), m_query(query)
{
    setObjectName(QStringLiteral("SearchPanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    if (m_results.empty()) {
        auto *none = new QLabel(QStringLiteral("未找到「") + query + QStringLiteral("」相关结果"), this);
        none->setTextFormat(Qt::PlainText);
        none->setAlignment(Qt::AlignCenter);
        none->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:13px;padding:18px 0;"));
        lay->addWidget(none);
        return;
    }
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("background:transparent;"));
    m_list = new QWidget(scroll);
    auto *col = new QVBoxLayout(m_list);
    col->setContentsMargins(0, 6, 0, 6);
    col->setSpacing(0);
    scroll->setWidget(m_list);
    lay->addWidget(scroll);
    rebuild();
}

void SearchPanel::rebuild()
{
    if (!m_list)
        return;
    auto *col = static_cast<QVBoxLayout *>(m_list->layout());
    while (QLayoutItem *item = col->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < m_results.hits.size(); ++i) {
        auto *tile = new ResultTile(m_results.hits[i], m_query, i == m_hover, m_list);
        tile->setProperty("row", i);
        tile->installEventFilter(this);
        col->addWidget(tile);
    }
}

void SearchPanel::setHoverIndex(int index)
{
    if (index == m_hover)
        return;
    m_hover = index;
    if (!m_list)
        return;
    rebuild();
    emit hoverChanged(index);
}

void SearchPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Soft shadow, then the white card.
    for (int i = 0; i < 6; ++i) {
        QColor c(0, 0, 0, 5 - i * 0.8);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(rect()).adjusted(-i, -i + 3, i, i + 3), 8 + i, 8 + i);
    }
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

bool SearchPanel::eventFilter(QObject *obj, QEvent *e)
{
    const QVariant row = obj->property("row");
    if (row.isValid()) {
        if (e->type() == QEvent::Enter) {
            // Restyling inside the event of the entered row: defer past it.
            const int index = row.toInt();
            QMetaObject::invokeMethod(this, [this, index] { setHoverIndex(index); }, Qt::QueuedConnection);
        } else if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
            const int index = row.toInt();
            QMetaObject::invokeMethod(this, [this, index] { emit activated(index); }, Qt::QueuedConnection);
            return true;
        }
    }
    return QWidget::eventFilter(obj, e);
}
