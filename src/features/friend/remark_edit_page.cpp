/*
 * Edits one remark in a single text field that is limited while the user types, and hands the
 * result back through the navigator instead of saving it itself. The button and the Enter key both
 * lead to finish(), which pops the page with the trimmed text. The save to the server is a
 * separate static coroutine that needs no page instance, so whoever receives the popped text can
 * run it.
 */
#include "features/friend/remark_edit_page.h"

#include "core/api/friend_service.h"
#include "utils/graphemes.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_button.h"
#include "widgets/mobile_page.h"
#include "widgets/mobile_settings.h"
#include "widgets/mobile_text_field.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

RemarkEditPage::RemarkEditPage(const QString &initial, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RemarkEditPage"));
    auto *bar = new MobileAppBar(QStringLiteral("设置备注"));
    m_done = mobileTextButton(QStringLiteral("完成"), Theme::color(Theme::kGreen), 16, bar);
    m_done->setObjectName(QStringLiteral("remarkDone"));
    connect(m_done, &QPushButton::clicked, this, &RemarkEditPage::finish);
    bar->addAction(m_done);
    QVBoxLayout *col = mobilepage::column(this, Theme::color(Theme::kPageBackground), bar);

    auto *body = new QWidget(this);
    auto *lay = new QVBoxLayout(body);
    lay->setContentsMargins(16, 16, 16, 16);
    lay->setSpacing(10);
    lay->addWidget(mobilesettings::label(QStringLiteral("设置用户备注"), 13, QFont::Normal, QStringLiteral("#8A8A8A"), body));
    m_field = new MobileTextField(QPixmap(), QStringLiteral("添加备注"), MobileTextField::Style{}, body);
    m_field->setObjectName(QStringLiteral("remarkField"));
    // A nickname from outside may be longer than a remark may be: it opens cut to what is kept.
    m_field->setText(graphemes::left(initial.left(kMaxLength * 32), kMaxLength));
    // After every change past 20 characters (an emoji is one), typed or pasted anywhere,
    // the first 20 stay and the cursor goes to the end.
    connect(m_field->edit(), &QLineEdit::textChanged, this, [this](const QString &text) {
        if (graphemes::count(text) <= kMaxLength)
            return;
        // setText emits textChanged again, so this lambda runs a second time inside the call; the
        // shortened text then passes the count check and returns at once, which ends the
        // recursion.
        m_field->edit()->setText(graphemes::left(text, kMaxLength));
        m_field->edit()->end(false);
    });
    lay->addWidget(m_field);
    lay->addStretch(1);
    col->addWidget(body, 1);
    connect(m_field->edit(), &QLineEdit::returnPressed, this, &RemarkEditPage::finish);
}

void RemarkEditPage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    m_field->edit()->setFocus();
    // Puts the cursor behind the initial text without selecting it, so typing appends to the
    // remark and does not replace it.
    m_field->edit()->end(false);
}

void RemarkEditPage::finish()
{
    // Without a navigator above the page nothing happens and the text stays in the field.
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->popPage(this, m_field->text().trimmed());
}

// The remark is taken by value because the coroutine outlives the call that started it and needs
// its own copy.
QCoro::Task<serversave::Result> RemarkEditPage::save(qint64 userId, QString remark)
{
    auto save = FriendService::instance().remarkFriendOutcome(userId, remark);
    const FriendOutcome out = co_await std::move(save);
    co_return out.ok ? serversave::Result::done() : serversave::Result::failed(out.message);
}
