#include "features/group/edit_group_pages.h"

#include "core/api/group_admin_api.h"
#include "utils/graphemes.h"
#include "widgets/grapheme_limit.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/mobile_settings.h"
#include "widgets/mobile_text_field.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The green rounded "保存" of both bars; grey while a save runs.
QPushButton *makeSaveButton(QWidget *bar)
{
    auto *b = new QPushButton(QStringLiteral("保存"), bar);
    b->setObjectName(QStringLiteral("groupEditSave"));
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedHeight(32);
    return b;
}

// The button 12 px from the bar's right edge.
QWidget *withMargin(QPushButton *button)
{
    auto *host = new QWidget(button->parentWidget());
    auto *lay = new QHBoxLayout(host);
    lay->setContentsMargins(0, 0, 12, 0);
    lay->addWidget(button);
    return host;
}

void paintSave(QPushButton *b, bool saving)
{
    b->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:6px;color:white;font-size:14px;"
                                    "padding:0 14px;background:%1;}")
                         .arg(saving ? QStringLiteral("#BDBDBD") : QStringLiteral("#07C160")));
}

} // namespace

EditGroupNamePage::EditGroupNamePage(qint64 groupId, const QString &currentName, QWidget *parent)
    : QWidget(parent), m_groupId(groupId), m_current(currentName)
{
    setObjectName(QStringLiteral("EditGroupNamePage"));
    auto *bar = new MobileAppBar(QStringLiteral("修改群聊名称"));
    m_save = makeSaveButton(bar);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    bar->addAction(withMargin(m_save));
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
    connect(m_field->edit(), &QLineEdit::returnPressed, this, [this] { save(); });
    lay->addWidget(m_field);
    lay->addStretch(1);
    col->addWidget(body, 1);
    setSaving(false);
}

void EditGroupNamePage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    m_field->edit()->setFocus();
}

void EditGroupNamePage::setSaving(bool on)
{
    m_saving = on;
    paintSave(m_save, on);
}

QCoro::Task<void> EditGroupNamePage::save()
{
    if (m_saving)
        co_return;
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
    if (name == m_current) {
        if (AppNavigator *nav = AppNavigator::of(this))
            nav->popPage(this);
        co_return;
    }
    QPointer<EditGroupNamePage> self(this);
    setSaving(true);
    auto send = GroupAdminApi::instance().rename(m_groupId, name);
    const GroupAdminOutcome out = co_await std::move(send);
    if (!AppNavigator::isOpen(self))
        co_return;
    setSaving(false);
    if (out.accepted()) {
        if (AppNavigator *nav = AppNavigator::of(self))
            nav->popPage(self, name);
        co_return;
    }
    TopToast::show(this, out.status == GroupAdminOutcome::Failed ? QStringLiteral("网络异常，请稍后重试")
                                                                 : QStringLiteral("修改失败"));
}

EditGroupNoticePage::EditGroupNoticePage(qint64 groupId, const QString &notice, bool canEdit, QWidget *parent)
    : QWidget(parent), m_groupId(groupId), m_current(notice)
{
    setObjectName(QStringLiteral("EditGroupNoticePage"));
    auto *bar = new MobileAppBar(QStringLiteral("群公告"));
    if (canEdit) {
        m_save = makeSaveButton(bar);
        connect(m_save, &QPushButton::clicked, this, [this] { save(); });
        bar->addAction(withMargin(m_save));
    }
    QVBoxLayout *col = mobilepage::column(this, Theme::color(Theme::kPageBackground), bar);
    auto *body = new QWidget(this);
    auto *lay = new QVBoxLayout(body);
    lay->setContentsMargins(16, 16, 16, 16);
    lay->setSpacing(6);
    m_field = new QPlainTextEdit(body);
    m_field->setObjectName(QStringLiteral("groupNoticeField"));
    m_field->setPlaceholderText(QStringLiteral("请输入群公告内容（最多300字）"));
    m_field->setPlainText(notice);
    m_field->setReadOnly(!canEdit);
    m_field->setEnabled(canEdit);
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit{background:white;border-radius:10px;padding:8px;"
                                          "color:#222222;font-size:15px;}"));
    // Grows up to 8 lines, then scrolls.
    const int line = m_field->fontMetrics().lineSpacing();
    m_field->setMinimumHeight(line * 3 + 24);
    m_field->setMaximumHeight(line * 8 + 24);
    graphemelimit::attach(m_field, kMaxLength);
    lay->addWidget(m_field);
    m_counter = new QLabel(body);
    m_counter->setObjectName(QStringLiteral("noticeCounter"));
    m_counter->setAlignment(Qt::AlignRight);
    m_counter->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:12px;"));
    lay->addWidget(m_counter);
    lay->addStretch(1);
    col->addWidget(body, 1);
    auto count = [this] {
        m_counter->setText(QStringLiteral("%1/%2").arg(graphemes::count(m_field->toPlainText())).arg(kMaxLength));
    };
    connect(m_field, &QPlainTextEdit::textChanged, this, count);
    count();
    if (m_save)
        setSaving(false);
}

void EditGroupNoticePage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (m_save)
        m_field->setFocus();
}

void EditGroupNoticePage::setSaving(bool on)
{
    m_saving = on;
    paintSave(m_save, on);
}

QCoro::Task<void> EditGroupNoticePage::save()
{
    if (m_saving || !m_save)
        co_return;
    const QString notice = m_field->toPlainText().trimmed();
    if (notice == m_current.trimmed()) {
        if (AppNavigator *nav = AppNavigator::of(this))
            nav->popPage(this);
        co_return;
    }
    QPointer<EditGroupNoticePage> self(this);
    setSaving(true);
    auto send = GroupAdminApi::instance().updateNotice(m_groupId, notice);
    const GroupAdminOutcome out = co_await std::move(send);
    if (!AppNavigator::isOpen(self))
        co_return;
    setSaving(false);
    if (out.accepted()) {
        if (AppNavigator *nav = AppNavigator::of(self))
            nav->popPage(self, true);
        co_return;
    }
    // A request without a reply goes to the log only.
    if (out.status == GroupAdminOutcome::Failed)
        qDebug().noquote() << QStringLiteral("❌ 修改群公告失败: ") + out.toast;
    else
        TopToast::show(this, QStringLiteral("修改失败"));
}
