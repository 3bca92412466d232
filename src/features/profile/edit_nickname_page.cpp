/*
 * Edits the nickname in a single field and saves it from the app bar or with the return key. Each
 * text change and each change of m_saving goes through updateBar(), which derives the button's
 * label, colour and enabled state and locks the back button. save() passes the trimmed name to
 * saveNickname(), which updates the server first and the local session second, while
 * serversave::run() wraps that work for the page. Success pops the page with the new name as its
 * result; failure unlocks it with the text untouched.
 */
#include "features/profile/edit_nickname_page.h"

#include "core/api/user_api.h"
#include "core/auth/auth_store.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/mobile_settings.h"
#include "widgets/mobile_text_field.h"
#include "widgets/server_save.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel *caption(const QString &text, int px, QWidget *parent)
{
    return mobilesettings::label(text, px, QFont::Normal, QStringLiteral("#8A8A8A"), parent);
}

} // namespace

EditNicknamePage::EditNicknamePage(const QString &initial, QWidget *parent) : QWidget(parent), m_initial(initial)
{
    setObjectName(QStringLiteral("EditNicknamePage"));
    auto *bar = new MobileAppBar(QStringLiteral("修改昵称"));
    m_done = new QPushButton(bar);
    m_done->setObjectName(QStringLiteral("nicknameDone"));
    m_done->setCursor(Qt::PointingHandCursor);
    // Without focus of its own, a click on the button leaves the cursor in the text field.
    m_done->setFocusPolicy(Qt::NoFocus);
    connect(m_done, &QPushButton::clicked, this, [this] { save(); });
    bar->addAction(m_done);
    const QColor ground = Theme::color(Theme::kPageBackground);
    QVBoxLayout *col = mobilepage::column(this, ground, bar);

    auto *body = new QWidget(this);
    auto *lay = new QVBoxLayout(body);
    lay->setContentsMargins(16, 16, 16, 16);
    lay->setSpacing(0);
    lay->addWidget(caption(QStringLiteral("请输入新的昵称"), 13, body));
    lay->addSpacing(10);
    MobileTextField::Style field;
    field.fill = Qt::white;
    m_field = new MobileTextField(QPixmap(), QStringLiteral("输入昵称（1-20 字）"), field, body);
    m_field->setObjectName(QStringLiteral("nicknameField"));
    // Any character; at most 20 of them (the server judges the rest).
    m_field->setCharacterFilter(QRegularExpression(), kMaxLength);
    // Filled before textChanged is connected, so this does not reach updateBar(); the explicit
    // call at the end of the constructor sets the first state.
    m_field->setText(initial);
    lay->addWidget(m_field);
    lay->addSpacing(10);
    lay->addWidget(caption(QStringLiteral("昵称将在聊天、资料中展示"), 12, body));
    lay->addSpacing(4);
    lay->addWidget(caption(QStringLiteral("仅支持中英文、数字和常见字符"), 12, body));
    lay->addStretch(1);
    col->addWidget(body, 1);

    connect(m_field->edit(), &QLineEdit::textChanged, this, &EditNicknamePage::updateBar);
    // Return reaches save() even while the button is disabled, so save() has to check isModified()
    // and m_saving itself.
    connect(m_field->edit(), &QLineEdit::returnPressed, this, [this] { save(); });
    updateBar();
}

void EditNicknamePage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // After the navigator has put the page on top (it takes the focus for its back keys
    // when none of the page's widgets holds it yet).
    QTimer::singleShot(0, this, [this] {
        // The page may have been hidden again before the timer fires. If it was destroyed, the
        // timer does not fire at all, since the page is its context object.
        if (isVisible())
            m_field->edit()->setFocus(Qt::OtherFocusReason);
    });
}

// Both sides are trimmed, so outer spaces are no change: with the initial name "Ann", " Ann "
// gives false, "Ann B" gives true, and a field of spaces gives false.
bool EditNicknamePage::isModified() const
{
    const QString text = m_field->text().trimmed();
    return !text.isEmpty() && text != m_initial.trimmed();
}

void EditNicknamePage::updateBar()
{
    const bool enabled = isModified() && !m_saving;
    m_done->setText(m_saving ? QStringLiteral("保存中...") : QStringLiteral("完成"));
    m_done->setEnabled(enabled);
    m_done->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;font-size:16px;padding:6px 12px;"
                                         "color:%1;}")
                              .arg(enabled ? QStringLiteral("#000000") : QStringLiteral("#B0B0B0")));
    // The bar is searched among the page's descendants, so the constructor may call this only
    // after mobilepage::column() has put the bar in place.
    if (auto *bar = findChild<MobileAppBar *>())
        if (QToolButton *back = bar->leadingButton())
            back->setEnabled(!m_saving);
}

namespace {

// The name on the server, then in the session while the same user is signed in.
QCoro::Task<serversave::Result> saveNickname(QString nickname)
{
    AuthStore &auth = AuthStore::instance();
    // Remembered before the request, to tell afterwards whether the same user is still signed in.
    // The name is a by-value parameter, so the coroutine keeps its own copy across the waits.
    const qint64 uid = auth.uid();
    auto task = UserApi::instance().updateNickname(nickname);
    if (!co_await std::move(task))
        co_return serversave::Result::failed();
    // The answer may arrive in another session. If user 7 sent the name and user 9 is signed in by
    // now, saving would write 7's name into 9's session.
    if (uid <= 0 || auth.uid() != uid)
        co_return serversave::Result::signedOut();
    AuthStore::Session s;
    s.uid = uid;
    // Read after the request and not before it, so a token that changed during the wait is not
    // overwritten with the old one.
    s.token = auth.token();
    s.username = auth.username();
    s.nickname = nickname;
    // Awaited, so that done() is reported only after the session has been written.
    co_await auth.save(s);
    co_return serversave::Result::done();
}

} // namespace

QCoro::Task<void> EditNicknamePage::save()
{
    if (!isModified() || m_saving)
        co_return;
    const QString nickname = m_field->text().trimmed();
    if (nickname.isEmpty())
        co_return;
    QPointer<EditNicknamePage> self(this);
    // Set before the work is created below: saveNickname() starts running as soon as it is called,
    // while the arguments of run() are still being evaluated.
    m_saving = true;
    updateBar();
    auto saving = serversave::run(this, {QStringLiteral("昵称"), QStringLiteral("修改失败，请稍后再试")},
                                  saveNickname(nickname));
    // Only a finished save yields a value; an empty result covers the other outcomes, and the page
    // then stays open for another try.
    const bool saved = (co_await std::move(saving)).has_value();
    if (!AppNavigator::isOpen(self))
        co_return;
    // Saving stays set when the page is leaving.
    if (saved) {
        AppNavigator::of(self)->popPage(self, nickname);
        co_return;
    }
    m_saving = false;
    updateBar();
}
