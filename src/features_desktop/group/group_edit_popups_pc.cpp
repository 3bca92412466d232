/*
 * Lets the user rename a group or edit its notice in a popup and sends the change to the server.
 * Each show() builds the body, gives the save button to both the popup and the body, and awaits
 * the value the popup closes with. The body enables the button from its field and m_saving; save()
 * runs the request through serversave and closes the popup only on success. After a failure the
 * popup stays open with the text kept. Both save coroutines must check that the body still exists
 * after their await before they touch a member.
 */
#include "features_desktop/group/group_edit_popups_pc.h"

#include "core/api/group_admin_api.h"
#include "core/db/group_dao.h"
#include "features_desktop/group/group_popup_util.h"
#include "utils/graphemes.h"
#include "utils/shown_text.h"
#include "widgets/grapheme_limit.h"
#include "widgets/pc/pc_controls.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/server_save.h"
#include "widgets/top_toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

const char *const kGreyGround = "background:#F5F5F5;";

QLabel *greyNote(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color:#8A8A8A;font-size:12px;"));
    return label;
}

// Gives a body its grey ground. The id selector limits the rule to this widget, as a bare
// background rule would reach its children too. A plain QWidget subclass paints a style sheet
// background only with WA_StyledBackground.
void paintGround(QWidget *body, const char *name)
{
    body->setObjectName(QLatin1String(name));
    body->setAttribute(Qt::WA_StyledBackground);
    body->setStyleSheet(QStringLiteral("#%1{%2}").arg(QLatin1String(name), QLatin1String(kGreyGround)));
}

// An update as the popups say it: accepted with the service's text, else its text.
QCoro::Task<serversave::Result> groupUpdate(QCoro::Task<GroupAdminOutcome> update)
{
    const GroupAdminOutcome out = co_await std::move(update);
    if (out.accepted())
        co_return serversave::Result::done(out.toast);
    // A refusal without text is taken as being signed out; one with text becomes a failure that
    // carries it.
    co_return out.toast.isEmpty() ? serversave::Result::signedOut() : serversave::Result::failed(out.toast);
}

// The notice, then the stored group takes it (a failure of that changes nothing shown).
QCoro::Task<serversave::Result> noticeUpdate(qint64 groupId, QString notice)
{
    auto update = groupUpdate(GroupAdminApi::instance().updateNotice(groupId, notice));
    serversave::Result result = co_await std::move(update);
    // Only an accepted notice leads to a sync. The sync delays the result but cannot turn it into
    // a failure, as its own outcome is not read.
    if (result.ok) {
        auto sync = GroupDAO::syncGroupAndMembers(groupId);
        co_await std::move(sync);
    }
    co_return result;
}

} // namespace

EditGroupNameBodyPC::EditGroupNameBodyPC(qint64 groupId, const QString &name, PcBusyButton *saveButton, QWidget *parent)
    // A name from outside goes in cut to a line: a longer one would be laid out whole.
    : QWidget(parent), m_groupId(groupId), m_original(showntext::bounded(name)), m_save(saveButton)
{
    paintGround(this, "EditGroupNameBodyPC");
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(10);
    col->addWidget(greyNote(QStringLiteral("修改群聊名称后，将在群内通知其他成员"), this));

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("groupNameCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(m_card);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);
    m_field = new QLineEdit(m_original, m_card);
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("请输入新的群名称（最多20个字符）"));
    m_field->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;font-size:14px;color:#1F1F1F;}"));
    row->addWidget(m_field, 1);
    m_counter = new QLabel(m_card);
    row->addWidget(m_counter);
    col->addWidget(m_card);
    col->addStretch(1);

    // The limit and the signals come last: sync uses the card, the counter and the button, so all
    // of them must be set before a text change can reach it.
    graphemelimit::attach(m_field, kMaxName);
    connect(m_field, &QLineEdit::textChanged, this, &EditGroupNameBodyPC::sync);
    // Enter does not look at the button's enabled state; canSave inside save() is what stops an
    // empty or unchanged name. The returned task can be dropped, as a QCoro task starts at once
    // and runs on without its handle.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { save(); });
    connect(m_save, &QAbstractButton::clicked, this, [this] { save(); });
    sync();
}

void EditGroupNameBodyPC::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    grouppopup::focusOnOpen(this, m_field);
}

// Trimmed for counting, comparing and sending alike, so outer spaces make no difference: "  abc "
// counts as 3/20.
QString EditGroupNameBodyPC::newName() const { return m_field->text().trimmed(); }

bool EditGroupNameBodyPC::isOverLimit() const { return graphemes::count(newName()) > kMaxName; }

bool EditGroupNameBodyPC::valid() const { return !newName().isEmpty() && !isOverLimit(); }

// Both sides are trimmed; otherwise a stored name with outer spaces would look changed as soon as
// the popup opens.
bool EditGroupNameBodyPC::changed() const { return newName() != m_original.trimmed(); }

bool EditGroupNameBodyPC::canSave() const { return !m_saving && valid() && changed(); }

// Brings the counter, the card and the button in line with the field and m_saving, so it has to
// run after a change of either.
void EditGroupNameBodyPC::sync()
{
    const bool over = isOverLimit();
    m_counter->setText(QStringLiteral("%1/%2").arg(graphemes::count(newName())).arg(kMaxName));
    m_counter->setStyleSheet(over ? QStringLiteral("color:#E53935;font-size:12px;")
                                  : QStringLiteral("color:#9E9E9E;font-size:12px;"));
    m_card->setStyleSheet(QStringLiteral("#groupNameCard{background:white;border-radius:10px;border:1px solid %1;}")
                              .arg(over ? QStringLiteral("#E53935") : QStringLiteral("#E3E3E3")));
    m_save->setBusy(m_saving);
    // During a save the enabled state is not set here; the sync after the save works it out afresh
    // from the field.
    if (!m_saving)
        m_save->setEnabled(canSave());
}

QCoro::Task<void> EditGroupNameBodyPC::save()
{
    if (!canSave())
        co_return;
    // Taken before the await: sync does not lock the field during a save, and the popup must close
    // with the name that was sent.
    const QString name = newName();
    // Set before the await, so a second Enter or click finds canSave false and sends nothing.
    m_saving = true;
    sync();
    // The popup may be destroyed while the request runs; the QPointer then turns null, where a
    // bare this would dangle.
    QPointer<EditGroupNameBodyPC> self(this);
    auto saving = serversave::run(this, {QStringLiteral("群名称"), QStringLiteral("修改失败")},
                                  groupUpdate(GroupAdminApi::instance().rename(m_groupId, name)));
    const std::optional<QVariant> saved = co_await std::move(saving);
    // self is tested first, because isShown is given this. A popup that was closed meanwhile gets
    // no toast and no second close.
    if (!self || !grouppopup::isShown(this))
        co_return;
    m_saving = false;
    sync();
    // No value means the save did not go through. The sync above has already enabled the button
    // again if the name can still be saved.
    if (!saved)
        co_return;
    // An accepted change may come without text; then the popup closes with no toast.
    if (const QString done = saved->toString(); !done.isEmpty())
        TopToast::show(this, done);
    grouppopup::close(this, name);
}

EditGroupNoticeBodyPC::EditGroupNoticeBodyPC(qint64 groupId, bool mayEdit, const QString &notice,
                                             PcBusyButton *saveButton, QWidget *parent)
    // A notice longer than the field takes (set elsewhere) shows cut to it; saved unchanged,
    // it stays whole on the server.
    : QWidget(parent), m_groupId(groupId), m_mayEdit(mayEdit), m_original(graphemelimit::fitted(notice, kMaxNotice)),
      m_save(saveButton)
{
    paintGround(this, "EditGroupNoticeBodyPC");
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(10);
    col->addWidget(greyNote(mayEdit ? QStringLiteral("修改群公告") : QStringLiteral("查看群公告"), this));

    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("groupNoticeCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#groupNoticeCard{background:white;border-radius:10px;border:1px solid #E3E3E3;}"));
    auto *cardCol = new QVBoxLayout(card);
    cardCol->setContentsMargins(12, 10, 12, 10);
    m_field = new QPlainTextEdit(card);
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setPlainText(m_original);
    // setPlainText leaves the cursor at the start; this puts it behind the existing text, ready to
    // continue.
    m_field->moveCursor(QTextCursor::End);
    m_field->setPlaceholderText(mayEdit ? QStringLiteral("请输入群公告内容（最多300字）") : QStringLiteral("暂无群公告"));
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit{background:transparent;font-size:14px;color:#1F1F1F;}"));
    styleThinScrollBar(m_field);
    cardCol->addWidget(m_field);
    col->addWidget(card, 1);

    auto *foot = new QHBoxLayout;
    foot->addWidget(greyNote(mayEdit ? QStringLiteral("支持最多 300 字，回车换行") : QStringLiteral("仅管理员可编辑"), this));
    foot->addStretch(1);
    m_counter = greyNote(QString(), this);
    foot->addWidget(m_counter);
    col->addLayout(foot);

    // The callback writes m_counter and calls sync, so the label, the field and the button pointer
    // must be set before this call.
    graphemelimit::attach(m_field, kMaxNotice, [this](qsizetype n) {
        m_counter->setText(QStringLiteral("%1/%2").arg(n).arg(kMaxNotice));
        sync();
    });
    // EditGroupNoticePopupPC::show passes no button when the user may not edit.
    if (m_save)
        connect(m_save, &QAbstractButton::clicked, this, [this] { save(); });
    sync();
}

// Compares with the cut text the field was opened with, so opening a notice of 350 characters is
// not a change by itself. Inner line breaks count, outer blanks do not.
bool EditGroupNoticeBodyPC::changed() const { return m_field->toPlainText().trimmed() != m_original.trimmed(); }

// Has no check for an empty text, unlike the name: clearing the notice is a valid edit.
bool EditGroupNoticeBodyPC::canSave() const { return m_mayEdit && !m_saving && changed(); }

void EditGroupNoticeBodyPC::sync()
{
    // Runs before the button check, because viewers without a button need the lock too. It also
    // holds during a save, so the text on screen stays the text that was sent.
    m_field->setReadOnly(!m_mayEdit || m_saving);
    if (!m_save)
        return;
    m_save->setBusy(m_saving);
    if (!m_saving)
        m_save->setEnabled(canSave());
}

QCoro::Task<void> EditGroupNoticeBodyPC::save()
{
    if (!canSave())
        co_return;
    m_saving = true;
    sync();
    QPointer<EditGroupNoticeBodyPC> self(this);
    auto saving = serversave::run(this, {QStringLiteral("群公告"), QStringLiteral("修改失败")},
                                  noticeUpdate(m_groupId, m_field->toPlainText().trimmed()));
    const std::optional<QVariant> saved = co_await std::move(saving);
    // The same guard as in the name's save: nothing of the body may be touched before it.
    if (!self || !grouppopup::isShown(this))
        co_return;
    m_saving = false;
    this->sync();
    if (!saved)
        co_return;
    if (const QString done = saved->toString(); !done.isEmpty())
        TopToast::show(this, done);
    // Only a flag goes back here, which show() reads as a bool; the name popup returns the text
    // itself.
    grouppopup::close(this, true);
}

QCoro::Task<std::optional<QString>> EditGroupNamePopupPC::show(QWidget *context, qint64 groupId, QString name)
{
    PcBusyButton *save = grouppopup::barButton(QStringLiteral("保存"));
    DesktopPopupOptions opts = grouppopup::sized(520, 720, 360, 520, false);
    // One button with two users: the popup places it, the body sets its state and listens to its
    // clicks.
    opts.trailing = save;
    auto popup = DesktopPopup::show(context, new EditGroupNameBodyPC(groupId, name, save),
                                    QStringLiteral("修改群聊名称"), opts);
    const QVariant result = co_await std::move(popup);
    // An invalid result stands for a popup closed without a save; toString alone would turn it
    // into an empty name.
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toString();
}

QCoro::Task<bool> EditGroupNoticePopupPC::show(QWidget *context, qint64 groupId, bool mayEdit, QString notice)
{
    PcBusyButton *save = mayEdit ? grouppopup::barButton(QStringLiteral("保存")) : nullptr;
    DesktopPopupOptions opts = grouppopup::sized(360, 520, 360, 520, false);
    opts.trailing = save;
    auto popup = DesktopPopup::show(context, new EditGroupNoticeBodyPC(groupId, mayEdit, notice, save),
                                    QStringLiteral("群公告"), opts);
    const QVariant result = co_await std::move(popup);
    // An invalid result, from a popup closed without a save, converts to false.
    co_return result.toBool();
}
