/*
 * Two pages that change a group's name and its notice, on a common base. The base holds the Save
 * button, the m_saving flag and submit(); each page checks its own text in save() and passes
 * submit() the request. submit() waits for the answer through serversave::run and closes the page
 * with a result when the change went through; after a failure the page stays open for another try.
 * Text equal to m_current closes the page without asking the server.
 */
#include "features/group/edit_group_pages.h"

#include "core/api/group_admin_api.h"
#include "widgets/app_navigator.h"
#include "widgets/grapheme_limit.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/mobile_settings.h"
#include "widgets/mobile_text_field.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/server_save.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

// The current text is kept so that save() can tell an unchanged edit.
GroupEditPage::GroupEditPage(qint64 groupId, const QString &current, QWidget *parent)
    : QWidget(parent), m_groupId(groupId), m_current(current)
{
}

// Called from the derived constructors, for the notice only when it may be edited. Without this
// call there is no m_save, which the other methods test for.
void GroupEditPage::addSaveButton(MobileAppBar *bar, std::function<void()> onClick)
{
    m_save = new QPushButton(QStringLiteral("保存"), bar);
    m_save->setObjectName(QStringLiteral("groupEditSave"));
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setFocusPolicy(Qt::NoFocus);
    m_save->setFixedHeight(32);
    connect(m_save, &QPushButton::clicked, this, std::move(onClick));
    // 12 px from the bar's right edge.
    auto *host = new QWidget(bar);
    auto *lay = new QHBoxLayout(host);
    lay->setContentsMargins(0, 0, 12, 0);
    lay->addWidget(m_save);
    bar->addAction(host);
    setSaving(false);
}

// Only the flag and the colour change. The button still takes clicks, so each save() has to check
// m_saving itself.
void GroupEditPage::setSaving(bool on)
{
    m_saving = on;
    if (m_save)
        m_save->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:6px;color:white;font-size:14px;"
                                             "padding:0 14px;background:%1;}")
                                  .arg(on ? QStringLiteral("#BDBDBD") : QStringLiteral("#07C160")));
}

namespace {

// A refusal says "修改失败" whatever the server's words; a request without an answer says
// the service's text.
QCoro::Task<serversave::Result> groupUpdate(QCoro::Task<GroupAdminOutcome> update)
{
    const GroupAdminOutcome out = co_await std::move(update);
    if (out.accepted())
        co_return serversave::Result::done();
    if (out.status == GroupAdminOutcome::Refused)
        co_return serversave::Result::failed(QStringLiteral("修改失败"));
    // Neither accepted nor refused: an empty toast is taken to mean that the user is signed out.
    co_return out.toast.isEmpty() ? serversave::Result::signedOut() : serversave::Result::failed(out.toast);
}

} // namespace

// The parameters are taken by value because the temporaries built in the call are gone before the
// answer arrives; references to them would dangle.
QCoro::Task<void> GroupEditPage::submit(QCoro::Task<GroupAdminOutcome> update, QString what, QVariant popResult)
{
    QPointer<GroupEditPage> self(this);
    setSaving(true);
    auto saving = serversave::run(this, {what, QStringLiteral("修改失败")}, groupUpdate(std::move(update)));
    const std::optional<QVariant> saved = co_await std::move(saving);
    // The page may have been closed during the wait, so its members are not touched before this
    // check.
    if (!AppNavigator::isOpen(self))
        co_return;
    setSaving(false);
    // No value means the change was not saved: the page stays open with the typed text.
    if (saved)
        if (AppNavigator *nav = AppNavigator::of(self))
            nav->popPage(self, popResult);
}

EditGroupNamePage::EditGroupNamePage(qint64 groupId, const QString &currentName, QWidget *parent)
    : GroupEditPage(groupId, currentName, parent)
{
    setObjectName(QStringLiteral("EditGroupNamePage"));
    auto *bar = new MobileAppBar(QStringLiteral("修改群聊名称"));
    addSaveButton(bar, [this] { save(); });
    QVBoxLayout *col = mobilepage::column(this, Theme::color(Theme::kPageBackground), bar);
    auto *body = new QWidget(this);
    auto *lay = new QVBoxLayout(body);
    lay->setContentsMargins(16, 16, 16, 16);
    lay->setSpacing(10);
    lay->addWidget(mobilesettings::label(QStringLiteral("修改群聊名称后，将在群内通知其他成员"), 13, QFont::Normal,
                                         QStringLiteral("#8A8A8A"), body));
    m_field = new MobileTextField(QPixmap(), QStringLiteral("请输入新的群名称（最多20个字符）"), MobileTextField::Style{}, body);
    m_field->setObjectName(QStringLiteral("groupNameField"));
    // The field opens empty; it takes at most 20 characters as the user sees them.
    m_field->setCharacterFilter(QRegularExpression(), kMaxLength);
    // Enter and the button take the same path, and m_saving stops a second press from sending the
    // name again.
    connect(m_field->edit(), &QLineEdit::returnPressed, this, [this] { save(); });
    lay->addWidget(m_field);
    lay->addStretch(1);
    col->addWidget(body, 1);
}

void EditGroupNamePage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    m_field->edit()->setFocus();
}

QCoro::Task<void> EditGroupNamePage::save()
{
    if (m_saving)
        co_return;
    // The checks look at the trimmed name, the one that is sent, so a field of spaces counts as
    // empty.
    const QString name = m_field->text().trimmed();
    if (name.isEmpty()) {
        TopToast::show(this, QStringLiteral("请输入群名称"));
        co_return;
    }
    // Counted in UTF-16 units, as the server counts: 11 emoji are 22.
    if (name.size() > kMaxLength) {
        TopToast::show(this, QStringLiteral("群名称不能超过20个字符"));
        co_return;
    }
    // Closes without a result here, whereas a saved change returns the new name.
    if (name == m_current) {
        if (AppNavigator *nav = AppNavigator::of(this))
            nav->popPage(this);
        co_return;
    }
    auto run = submit(GroupAdminApi::instance().rename(m_groupId, name), QStringLiteral("群名称"), name);
    co_await std::move(run);
}

// Serves readers too: without canEdit there is no Save button, and the field is read-only and
// disabled.
EditGroupNoticePage::EditGroupNoticePage(qint64 groupId, const QString &notice, bool canEdit, QWidget *parent)
    // A notice longer than the field takes (set elsewhere) shows cut to it; saved unchanged,
    // it stays whole on the server.
    : GroupEditPage(groupId, graphemelimit::fitted(notice, kMaxLength), parent)
{
    setObjectName(QStringLiteral("EditGroupNoticePage"));
    auto *bar = new MobileAppBar(QStringLiteral("群公告"));
    if (canEdit)
        addSaveButton(bar, [this] { save(); });
    QVBoxLayout *col = mobilepage::column(this, Theme::color(Theme::kPageBackground), bar);
    auto *body = new QWidget(this);
    auto *lay = new QVBoxLayout(body);
    lay->setContentsMargins(16, 16, 16, 16);
    lay->setSpacing(6);
    m_field = new QPlainTextEdit(body);
    m_field->setObjectName(QStringLiteral("groupNoticeField"));
    m_field->setPlaceholderText(QStringLiteral("请输入群公告内容（最多300字）"));
    m_field->setPlainText(m_current);
    // Typing goes on after the notice.
    m_field->moveCursor(QTextCursor::End);
    m_field->setReadOnly(!canEdit);
    m_field->setEnabled(canEdit);
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit{background:white;border-radius:10px;padding:8px;"
                                          "color:#222222;font-size:15px;}"));
    styleThinScrollBar(m_field);
    // Grows up to 8 lines, then scrolls.
    const int line = m_field->fontMetrics().lineSpacing();
    // With a line spacing of 20 px the field is between 84 and 184 px high.
    m_field->setMinimumHeight(line * 3 + 24);
    m_field->setMaximumHeight(line * 8 + 24);
    lay->addWidget(m_field);
    m_counter = new QLabel(body);
    m_counter->setObjectName(QStringLiteral("noticeCounter"));
    m_counter->setAlignment(Qt::AlignRight);
    m_counter->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:12px;"));
    lay->addWidget(m_counter);
    lay->addStretch(1);
    col->addWidget(body, 1);
    // Attached last, because the callback writes to m_counter, which has to exist by then.
    graphemelimit::attach(m_field, kMaxLength,
                          [this](qsizetype n) { m_counter->setText(QStringLiteral("%1/%2").arg(n).arg(kMaxLength)); });
}

void EditGroupNoticePage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Only a page with a Save button takes the focus; a reader has nothing to type.
    if (m_save)
        m_field->setFocus();
}

QCoro::Task<void> EditGroupNoticePage::save()
{
    // Without a Save button the page is read-only, so nothing is sent even if this is called
    // directly.
    if (m_saving || !m_save)
        co_return;
    // Unlike the name, the notice may be empty: clearing the field sends an empty text.
    const QString notice = m_field->toPlainText().trimmed();
    // Both sides are trimmed, so a blank line added at the end is no change.
    if (notice == m_current.trimmed()) {
        if (AppNavigator *nav = AppNavigator::of(this))
            nav->popPage(this);
        co_return;
    }
    auto run = submit(GroupAdminApi::instance().updateNotice(m_groupId, notice), QStringLiteral("群公告"), true);
    co_await std::move(run);
}
