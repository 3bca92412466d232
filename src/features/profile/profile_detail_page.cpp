/*
 * Shows the signed-in user's data in three cards and lets taps copy, unmask or change it. The data
 * runs in one direction through AuthStore: loadUserInfo() writes the server's reply into the
 * store, the store's changed signal runs refresh(), and refresh() fills the labels and the avatar.
 * Only the masking of the phone number is kept by the page itself. loadUserInfo() is static and
 * touches no widget, so it can finish after the page that started it is gone.
 */
#include "features/profile/profile_detail_page.h"

#include "core/api/user_api.h"
#include "core/auth/auth_store.h"
#include "features/profile/change_avatar_page.h"
#include "features/profile/edit_nickname_page.h"
#include "features/profile/my_qr_code_page.h"
#include "features/profile/profile_text.h"
#include "widgets/app_navigator.h"
#include "widgets/letter_avatar.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_icons.h"
#include "widgets/mobile_page.h"
#include "widgets/mobile_settings.h"
#include "widgets/pc/line_icons.h"
#include "widgets/rounded_panel.h"
#include "widgets/setting_cell.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"
#include "utils/shown_text.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A value beside its row's title: as wide as it is, or cut with "…" to what the title leaves.
QLabel *greyValue(const QString &objectName, QWidget *parent)
{
    QLabel *label = mobilesettings::elidedLabel(15, QFont::Normal, QStringLiteral("#8A8A8A"), parent, true);
    label->setContentsMargins(16, 0, 0, 0); // apart from the title when it fills the row
    label->setObjectName(objectName);
    return label;
}

QPixmap eyeIcon(bool visible)
{
    // Open while the number is masked; struck out while it shows in full.
    return mobileIcon(visible ? MobileIcon::EyeOff : MobileIcon::Eye, 18, Theme::color(Theme::kTextHint));
}

} // namespace

ProfileDetailPage::ProfileDetailPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProfileDetailPage"));
    QVBoxLayout *list = mobilesettings::pageColumn(this, new MobileAppBar(QStringLiteral("个人资料")));
    QWidget *body = list->parentWidget();

    // Card 1: the avatar.
    QVBoxLayout *rows = nullptr;
    // card() points rows at the new card's layout, and the variable is reused for the next card,
    // so a card's rows have to be added before the next card() call.
    auto *card1 = mobilesettings::card(body, &rows);
    m_avatar = new LetterAvatar(QString(), 52);
    mobilesettings::Entry avatar{QStringLiteral("头像"), [this] { changeAvatar(); }};
    avatar.height = 74;
    avatar.extra = m_avatar;
    m_avatarRow = mobilesettings::entryRow(avatar, card1);
    rows->addWidget(m_avatarRow);
    list->addWidget(card1);

    // Card 2: nickname, ID, phone.
    auto *card2 = mobilesettings::card(body, &rows);
    m_nickname = greyValue(QStringLiteral("nicknameValue"), nullptr);
    mobilesettings::Entry nickname{QStringLiteral("昵称"), [this] { editNickname(); }};
    nickname.extra = m_nickname;
    m_nicknameRow = mobilesettings::entryRow(nickname, card2);
    rows->addWidget(m_nicknameRow);
    rows->addWidget(mobilesettings::divider(card2, 16));
    m_id = greyValue(QStringLiteral("idValue"), nullptr);
    mobilesettings::Entry id{QStringLiteral("ID"), [this] { copyId(); }};
    id.extra = m_id;
    // No chevron, because the tap copies in place and opens no page; the phone row below also acts
    // in place.
    id.chevron = false;
    m_idRow = mobilesettings::entryRow(id, card2);
    rows->addWidget(m_idRow);
    rows->addWidget(mobilesettings::divider(card2, 16));
    // The number and the eye share one box, since the row takes a single extra widget.
    auto *phoneBox = new QWidget();
    auto *phoneLay = new QHBoxLayout(phoneBox);
    phoneLay->setContentsMargins(0, 0, 0, 0);
    phoneLay->setSpacing(6);
    m_phone = greyValue(QStringLiteral("phoneValue"), phoneBox);
    phoneLay->addWidget(m_phone);
    m_eye = new QLabel(phoneBox);
    m_eye->setObjectName(QStringLiteral("phoneEye"));
    phoneLay->addWidget(m_eye);
    mobilesettings::Entry phone{QStringLiteral("手机号"), [this] { togglePhone(); }};
    phone.extra = phoneBox;
    phone.chevron = false;
    m_phoneRow = mobilesettings::entryRow(phone, card2);
    rows->addWidget(m_phoneRow);
    list->addWidget(card2);

    // Card 3: the own QR code.
    auto *card3 = mobilesettings::card(body, &rows);
    auto *qrIcon = new QLabel();
    qrIcon->setPixmap(lineIcon(LineIcon::QrCode, 20, QColor(0x8A, 0x8A, 0x8A)));
    mobilesettings::Entry qr{QStringLiteral("我的二维码"), [this] {
                                 if (AppNavigator *nav = AppNavigator::of(this))
                                     nav->push(new MyQRCodePage());
                             }};
    qr.extra = qrIcon;
    m_qrRow = mobilesettings::entryRow(qr, card3);
    rows->addWidget(m_qrRow);
    list->addWidget(card3);
    list->addStretch(1);

    // The page is the receiver, so Qt drops the connection when the page is destroyed.
    connect(&AuthStore::instance(), &AuthStore::changed, this, &ProfileDetailPage::refresh);
    // Fills the rows from the stored session at once, without waiting for the server.
    refresh();
    // Right after the page is set up.
    QTimer::singleShot(0, this, [] { loadUserInfo(); });
}

QString ProfileDetailPage::nicknameText() const { return m_nickname->text(); }
QString ProfileDetailPage::phoneText() const { return m_phone->text(); }

// Rewrites all shown values from the store and m_phoneVisible, so it can be run at any moment once
// the constructor has made the widgets. The number and the eye are derived from the same flag here
// and cannot disagree.
void ProfileDetailPage::refresh()
{
    const AuthStore &a = AuthStore::instance();
    const QString name = profiletext::displayName(a.nickname());
    // With an empty nickname the avatar gets the placeholder name too, the same text as the row.
    m_avatar->setName(name);
    m_avatar->setAvatar(a.avatar());
    m_nickname->setText(name);
    m_id->setText(a.username());
    // A stored 12345678901 shows as 123******01 while masked and in full after a tap.
    m_phone->setText(profiletext::phoneText(a.phone(), m_phoneVisible));
    m_eye->setPixmap(eyeIcon(m_phoneVisible));
}

void ProfileDetailPage::togglePhone()
{
    m_phoneVisible = !m_phoneVisible;
    refresh();
}

void ProfileDetailPage::copyId()
{
    // Taken from the store and not from the label, so the copy does not depend on how the row
    // draws the text.
    QApplication::clipboard()->setText(AuthStore::instance().username());
    TopToast::show(this, QStringLiteral("已复制"));
}

void ProfileDetailPage::changeAvatar()
{
    // Looked up before the page is built, so without a navigator nothing is created and nothing
    // leaks.
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav)
        return;
    // The reload is a plain function: the avatar page may outlive this one.
    nav->push(new ChangeAvatarPage(AuthStore::instance().avatar(), [] { return loadUserInfo(); }));
}

// After the first wait no member is used and the reload is static, so this coroutine can resume
// when the page is already gone. Code added after the wait would need a guard before using a
// member.
QCoro::Task<void> ProfileDetailPage::editNickname()
{
    AppNavigator *nav = AppNavigator::of(this);
    if (!nav)
        co_return;
    // The name exactly as the row shows it ("未设置昵称" too).
    auto edit = nav->pushForResult(new EditNicknamePage(m_nickname->text()));
    // The result is dropped; the wait only tells that the nickname page has closed.
    co_await std::move(edit);
    // With or without a new name, the server has the last word.
    auto reload = loadUserInfo();
    co_await std::move(reload);
}

QCoro::Task<void> ProfileDetailPage::loadUserInfo()
{
    AuthStore &auth = AuthStore::instance();
    // Kept across the request and compared afterwards, because the store may hold another user by
    // then.
    const qint64 uid = auth.uid();
    // With a uid of zero or less no request is sent and the store stays as it is.
    if (uid <= 0)
        co_return;
    Json info;
    try {
        auto task = UserApi::instance().getUserInfo();
        info = co_await std::move(task);
    } catch (const std::exception &e) {
        // The error ends here and does not reach the caller, so neither the timer start nor the
        // awaiting editNickname() has to handle a failed request.
        qDebug().noquote() << QStringLiteral("❌ 获取用户信息失败: ") + QString::fromUtf8(e.what());
        co_return;
    }
    // A reply for a session that ended meanwhile is not written into the next one.
    if (!info.is_object() || auth.uid() != uid)
        co_return;
    // The new session is saved as a whole, so what the reply is not asked for (uid, token and
    // login name) is carried over from before. A field left out here would be saved with its
    // default value.
    AuthStore::Session s;
    s.uid = uid;
    // The token and the login name are read after the wait, so a token renewed during the request
    // is kept and not replaced by an older copy.
    s.token = auth.token();
    s.username = auth.username();
    s.avatar = json::str(info, "avatar");
    s.nickname = showntext::boundedField(info, "nickname");
    s.phone = showntext::boundedField(info, "phone");
    // Awaited, so a caller that awaits this function goes on only after the save has finished.
    co_await auth.save(s);
}
