/*
 * Builds the user's header, a card of entries that push pages, and the sign-out button. The texts
 * and the avatar come from AuthStore through refresh(), which runs once in the constructor and
 * again on the store's changed signal. Taps on the header and on the entries pass through open(),
 * which hands the new page to the navigator or deletes it. logout() instead replaces the whole
 * page stack with the sign-in page, even when the service throws an error.
 */
#include "features/profile/profile_page.h"

#include "core/auth/auth_service.h"
#include "core/auth/auth_store.h"
#include "features/auth/login_page.h"
#include "features/moments/my_moments_page.h"
#include "features/profile/about_page.h"
#include "features/profile/notification_setting_page.h"
#include "features/profile/privacy_setting_page.h"
#include "features/profile/profile_detail_page.h"
#include "features/profile/profile_text.h"
#include "features/profile/setting_page.h"
#include "widgets/app_navigator.h"
#include "widgets/letter_avatar.h"
#include "widgets/mobile_button.h"
#include "widgets/mobile_icons.h"
#include "widgets/mobile_page.h"
#include "widgets/mobile_settings.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pressable.h"
#include "widgets/rounded_panel.h"
#include "widgets/setting_cell.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>


ProfilePage::ProfilePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProfilePage"));
    const QColor ground = Theme::color(Theme::kPageBackground);
    QVBoxLayout *col = mobilepage::column(this, ground, nullptr);
    QWidget *body = mobilepage::scrollingBody(col, ground);
    auto *list = new QVBoxLayout(body);
    // No side margins, so the white header reaches both edges; the card and the button get theirs
    // from the layouts that wrap them.
    list->setContentsMargins(0, 0, 0, 30);
    list->setSpacing(0);

    // Header: the white band with the avatar, the name and the login name.
    m_header = new Pressable(body);
    m_header->setObjectName(QStringLiteral("profileHeader"));
    m_header->setBackground(Qt::white);
    m_header->setPressedShade(Theme::color(Theme::kCellPressed));
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setOnTap([this] { open(new ProfileDetailPage()); });
    auto *head = new QHBoxLayout(m_header);
    head->setContentsMargins(24, 56, 16, 28);
    head->setSpacing(0);
    m_avatar = new LetterAvatar(QString(), 68, QString(), m_header);
    head->addWidget(m_avatar);
    head->addSpacing(16);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(6);
    // Equal stretches above and below keep the two lines vertically centred beside the avatar.
    texts->addStretch(1);
    m_name = mobilesettings::elidedLabel(19, QFont::DemiBold, QStringLiteral("rgba(0,0,0,222)"), m_header);
    texts->addWidget(m_name);
    m_id = mobilesettings::elidedLabel(14, QFont::Normal, QStringLiteral("#8A8A8A"), m_header);
    texts->addWidget(m_id);
    texts->addStretch(1);
    // The stretch of 1 gives the texts the width that the avatar and the chevron leave, which
    // keeps the chevron at the right edge.
    head->addLayout(texts, 1);
    head->addWidget(mobilesettings::chevron(m_header));
    // The avatar, the labels and the chevron would otherwise be the target of a press on them; now
    // the header receives it. This has to come after the children are created, because
    // findChildren sees only those that exist already.
    for (QWidget *w : m_header->findChildren<QWidget *>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    list->addWidget(m_header);
    list->addSpacing(12);

    // The six entries.
    QVBoxLayout *rows = nullptr;
    auto *card = mobilesettings::card(body, &rows);
    // The colour is written as 0xAARRGGBB. The page is a factory, so building the tab creates none
    // of the pages behind it and a tap makes a new one.
    struct Item {
        QString title;
        QPixmap icon;
        unsigned colour;
        std::function<QWidget *()> page;
    };
    const QList<Item> items{
        {QStringLiteral("个人资料"), lineIcon(LineIcon::Person, 18, QColor(0x3A, 0x7A, 0xFE)), 0xFF3A7AFE,
         [] { return static_cast<QWidget *>(new ProfileDetailPage()); }},
        // Read from AuthStore at the moment of the tap.
        {QStringLiteral("我的动态"), mobileIcon(MobileIcon::Moments, 18, QColor(0xFF, 0x8A, 0x00)), 0xFFFF8A00,
         [] { return static_cast<QWidget *>(MyMomentsPage::mine()); }},
        {QStringLiteral("消息通知"), lineIcon(LineIcon::Bell, 18, QColor(0x07, 0xC1, 0x60)), 0xFF07C160,
         [] { return static_cast<QWidget *>(new NotificationSettingPage()); }},
        {QStringLiteral("隐私设置"), mobileIcon(MobileIcon::Shield, 18, QColor(0x8E, 0x5C, 0xF7)), 0xFF8E5CF7,
         [] { return static_cast<QWidget *>(new PrivacySettingPage()); }},
        {QStringLiteral("通用设置"), mobileIcon(MobileIcon::Gear, 18, QColor(0x60, 0x7D, 0x8B)), 0xFF607D8B,
         [] { return static_cast<QWidget *>(new SettingPage()); }},
        {QStringLiteral("关于我们"), lineIcon(LineIcon::Info, 18, QColor(0x00, 0xA8, 0xC6)), 0xFF00A8C6,
         [] { return static_cast<QWidget *>(new AboutPage()); }},
    };
    for (int i = 0; i < items.size(); ++i) {
        const Item &item = items[i];
        // Dividers stand between rows and none above the first, so six rows get five.
        if (i > 0)
            rows->addWidget(mobilesettings::divider(card, 62));
        mobilesettings::Entry e;
        e.title = item.title;
        e.icon = item.icon;
        // fromRgba keeps the alpha byte: 0xFF3A7AFE gives alpha 255 and the same 3A 7A FE as its
        // icon. A colour without the leading FF would be fully transparent.
        e.tint = QColor::fromRgba(item.colour);
        // The factory is copied into the callback, because items ends with the constructor while
        // the row lives on.
        e.onTap = [this, make = item.page] { open(make()); };
        rows->addWidget(mobilesettings::entryRow(e, card));
    }
    // A layout of its own, only to give the card side margins within a list that has none.
    auto *cardRow = new QHBoxLayout();
    cardRow->setContentsMargins(mobilesettings::kPageMargin, 0, mobilesettings::kPageMargin, 0);
    cardRow->addWidget(card);
    list->addLayout(cardRow);
    list->addSpacing(40);

    MobileButton::Style red;
    red.fill = Theme::color(Theme::kDanger);
    red.height = 46;
    m_logout = new MobileButton(QStringLiteral("退出登录"), red, body);
    m_logout->setObjectName(QStringLiteral("profileLogout"));
    connect(m_logout, &QAbstractButton::clicked, this, [this] { logout(); });
    auto *buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(mobilesettings::kPageMargin, 0, mobilesettings::kPageMargin, 0);
    buttonRow->addWidget(m_logout);
    list->addLayout(buttonRow);
    list->addStretch(1);

    // The page is the receiver, so the connection ends with it.
    connect(&AuthStore::instance(), &AuthStore::changed, this, &ProfilePage::refresh);
    // Needed once by hand, as the signal reports only later changes.
    refresh();
}

// Searches the descendants by the object name "entryRow" and compares the accessible name exactly.
// Rows made with another object name or accessible name would not be found.
Pressable *ProfilePage::entry(const QString &title) const
{
    for (auto *row : findChildren<SettingCell *>(QStringLiteral("entryRow")))
        if (row->accessibleName() == title)
            return row;
    return nullptr;
}

QString ProfilePage::shownName() const { return m_name->text(); }
QString ProfilePage::shownId() const { return m_id->text(); }

void ProfilePage::refresh()
{
    const AuthStore &a = AuthStore::instance();
    const QString name = profiletext::displayName(a.nickname());
    m_name->setText(name);
    // The prefix is part of the label, so shownId() returns it too: the login name abc gives
    // "ID：abc".
    m_id->setText(QStringLiteral("ID：") + a.username());
    m_avatar->setName(name);
    m_avatar->setAvatar(a.avatar());
}

// Takes over the page: the navigator gets it, or it is deleted here, since a page without a parent
// would leak. The caller must not use the pointer afterwards.
void ProfilePage::open(QWidget *page)
{
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->push(page);
    else
        delete page;
}

QCoro::Task<void> ProfilePage::logout()
{
    // A second call while the first one waits ends here, so the service is asked once and the
    // stack is replaced once.
    if (m_leaving)
        co_return;
    m_leaving = true;
    m_logout->setBusy(true);
    // Looked up before the wait, since the page may be gone or outside the navigator afterwards.
    // The QPointer becomes null if the navigator itself is destroyed. No member of the page is
    // used after the wait, and code added there must keep to that.
    QPointer<AppNavigator> nav(AppNavigator::of(this));
    try {
        co_await AuthService::instance().logout();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ 退出登录失败: ") + QString::fromUtf8(e.what());
    }
    // Signed out whatever happened meanwhile: the sign-in page is the only page.
    if (nav)
        nav->replaceAll(new LoginPage());
}
