/*
 * Shows the app's logo, name and version above a card of three entries, and marks the update entry
 * with a dot when a newer version is found. The constructor builds everything with a placeholder
 * version and a hidden dot; the real values come later from the event loop. The version is read
 * once after construction, while the update check waits for the first show event and runs once for
 * each page object. The entries come from a small table, so their order on screen is the order of
 * that table.
 */
#include "features/profile/about_page.h"

#include "core/update/update_service.h"
#include "features/profile/privacy_policy_page.h"
#include "features/profile/user_agreement_page.h"
#include "platform/app_version.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_icons.h"
#include "widgets/mobile_page.h"
#include "widgets/mobile_settings.h"
#include "widgets/pc/line_icons.h"
#include "widgets/rounded_panel.h"
#include "widgets/setting_cell.h"
#include "widgets/theme.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kLoading = QStringLiteral("加载中...");

// The widget owns the effect and can hold only one; another setGraphicsEffect call on it would
// delete this shadow. Black at alpha 20 of 255 is about 8 % opaque.
void softShadow(QWidget *w)
{
    auto *shadow = new QGraphicsDropShadowEffect(w);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 20));
    w->setGraphicsEffect(shadow);
}

QLabel *centred(const QString &text, int px, QFont::Weight weight, const QString &colour, QWidget *parent)
{
    QLabel *label = mobilesettings::label(text, px, weight, colour, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

AboutPage::AboutPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AboutPage"));
    QVBoxLayout *list = mobilesettings::pageColumn(this, new MobileAppBar(QStringLiteral("关于")));
    QWidget *body = list->parentWidget();
    list->setContentsMargins(mobilesettings::kPageMargin, 30, mobilesettings::kPageMargin, 30);
    list->setSpacing(0);

    // The logo on its white tile.
    auto *tile = new RoundedPanel({Qt::white, 18}, body);
    tile->setFixedSize(86, 86);
    auto *tileLay = new QVBoxLayout(tile);
    tileLay->setContentsMargins(8, 8, 8, 8);
    auto *logo = new QLabel(tile);
    // The pixmap is stretched to the label, whatever its own size: the tile's 86 px less two
    // margins of 8 px leave a square of 70 px.
    logo->setScaledContents(true);
    logo->setPixmap(QPixmap(QStringLiteral(":/assets/app_logo.png")));
    tileLay->addWidget(logo);
    softShadow(tile);
    list->addWidget(tile, 0, Qt::AlignHCenter);
    list->addSpacing(14);
    list->addWidget(centred(QStringLiteral("霁讯"), 18, QFont::DemiBold, QStringLiteral("rgba(0,0,0,222)"), body));
    list->addSpacing(6);
    m_version = centred(QStringLiteral("版本 v") + kLoading, 13, QFont::Normal, QStringLiteral("#8A8A8A"), body);
    m_version->setObjectName(QStringLiteral("aboutVersion"));
    list->addWidget(m_version);
    list->addSpacing(40);

    QVBoxLayout *rows = nullptr;
    auto *card = mobilesettings::card(body, &rows);
    softShadow(card);
    m_dot = new QWidget();
    m_dot->setObjectName(QStringLiteral("updateDot"));
    m_dot->setFixedSize(10, 10);
    m_dot->setStyleSheet(QStringLiteral("background:#F44336;border-radius:5px;"));
    // Hidden explicitly, so that showing the page does not show the dot along with its parents. It
    // stays so until checkSilentUpdate decides.
    m_dot->hide();
    // One row of the card. The extra widget may be null; only the update entry has one, the dot.
    struct Item {
        QString title;
        QPixmap icon;
        QColor tint;
        std::function<void()> tap;
        QWidget *extra;
    };
    const QList<Item> items{
        {QStringLiteral("检查更新"), lineIcon(LineIcon::Update, 18, QColor(0x07, 0xC1, 0x60)), QColor(0x07, 0xC1, 0x60),
         [this] { UpdateService::instance().check(this); }, m_dot},
        {QStringLiteral("用户协议"), mobileIcon(MobileIcon::Document, 18, QColor(0x3A, 0x7A, 0xFE)), QColor(0x3A, 0x7A, 0xFE),
         [this] {
             if (AppNavigator *nav = AppNavigator::of(this))
                 nav->push(new UserAgreementPage());
         },
         nullptr},
        {QStringLiteral("隐私政策"), mobileIcon(MobileIcon::Shield, 18, QColor(0x8E, 0x5C, 0xF7)), QColor(0x8E, 0x5C, 0xF7),
         [this] {
             if (AppNavigator *nav = AppNavigator::of(this))
                 nav->push(new PrivacyPolicyPage());
         },
         nullptr},
    };
    for (int i = 0; i < items.size(); ++i) {
        if (i > 0)
            rows->addWidget(mobilesettings::divider(card, 62));
        mobilesettings::Entry e{items[i].title, items[i].tap};
        e.icon = items[i].icon;
        e.tint = items[i].tint;
        // The dot was made without a parent and is handed to its row here; the page keeps m_dot
        // only to switch its visibility.
        e.extra = items[i].extra;
        rows->addWidget(mobilesettings::entryRow(e, card));
    }
    list->addWidget(card);
    list->addSpacing(40);
    list->addWidget(centred(QStringLiteral("Copyright © 2025 霁讯科技有限公司"), 12, QFont::Normal, QStringLiteral("#9E9E9E"), body));
    list->addSpacing(4);
    list->addWidget(centred(QStringLiteral("保留所有权利"), 12, QFont::Normal, QStringLiteral("#9E9E9E"), body));
    list->addStretch(1);

    // Runs from the event loop after the constructor has returned. With this as the context
    // object, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { loadVersion(); });
}

QString AboutPage::versionText() const { return m_version->text(); }
// isHidden reads the dot's own hide flag, whereas isVisible would also be false whenever the page
// itself is not on screen. The answer is therefore right for a page that is not shown yet.
bool AboutPage::showsUpdateDot() const { return !m_dot->isHidden(); }

// Matches the exact title against the accessible name of the cells called "entryRow"; an unknown
// title gives null.
SettingCell *AboutPage::row(const QString &title) const
{
    for (auto *r : findChildren<SettingCell *>(QStringLiteral("entryRow")))
        if (r->accessibleName() == title)
            return r;
    return nullptr;
}

void AboutPage::loadVersion()
{
    // The version name, not the build number; unreadable leaves "加载中...".
    const QString name = appversion::versionName();
    if (!name.isEmpty())
        m_version->setText(QStringLiteral("版本 v") + name);
}

// Qt sends a show event each time the page appears again, for example after a page above it is
// closed. The flag is set before the check is queued, so later shows do not start another one.
void AboutPage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (m_checked)
        return;
    m_checked = true;
    // After the first frame.
    QTimer::singleShot(0, this, [this] { checkSilentUpdate(); });
}

QCoro::Task<void> AboutPage::checkSilentUpdate()
{
    // The page may be destroyed while the check is waiting. The QPointer then becomes null, so it
    // is asked before m_dot is touched; reading the member first would use freed memory.
    QPointer<AboutPage> self(this);
    auto task = UpdateService::instance().hasUpdateSilent();
    const bool needUpdate = co_await std::move(task);
    if (AppNavigator::isOpen(self))
        m_dot->setVisible(needUpdate);
}
