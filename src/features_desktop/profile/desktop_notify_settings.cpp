/*
 * Shows three notification switches in a popup, a master over banner and sound, and writes each
 * change to the local preferences as it happens. The body reads the stored values into three
 * members, builds one tile per value and treats the members, not the switches, as the truth. A
 * click goes from the switch through its tile's signal to a handler, which changes the members,
 * redraws the tiles through showValues and only then writes the key. Switching the master off also
 * turns the other two off; switching it back on leaves them off until they are turned on by hand.
 */
#include "features_desktop/profile/desktop_notify_settings.h"

#include "core/notify/notification_service.h"
#include "core/notify/notify_settings.h"
#include "widgets/desktop_popup.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/theme.h"
#include "widgets/toggle_switch.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr unsigned kTextDisabled = 0xFFB5B5B5;

// Builds a wrapping label that shows its text literally, markup included. It sets no colour:
// callers add one through the palette or a style sheet.
QLabel *label(const QString &text, int px, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPixelSize(px);
    l->setFont(f);
    return l;
}

// Colours through the palette, which works because the tile labels carry no style sheet colour of
// their own.
void setTextColour(QLabel *l, unsigned argb)
{
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Theme::color(argb));
    l->setPalette(pal);
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;").arg(Theme::color(Theme::kDivider).name()));
    return line;
}
} // namespace

// Takes its starting value from the caller and only reports changes; it never reads or writes a
// preference itself.
NotifySettingTile::NotifySettingTile(const QString &title, const QString &subtitle, bool value, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = label(title, Theme::kFontBody, this);
    m_subtitle = label(subtitle, Theme::kFontSmall, this);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_switch = new ToggleSwitch(value, {}, this);
    // Ignoring mouse events on the switch stops only the mouse, so m_active is checked here too
    // before a change is passed on.
    connect(m_switch, &ToggleSwitch::toggled, this, [this](bool v) {
        if (m_active)
            emit toggled(v);
    });
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    // The labels were created without a colour, so this call gives them their first one.
    setActive(true);
}

// Changes only looks and reaction, not the switch's value: a greyed row still shows whether its
// setting is on or off.
void NotifySettingTile::setActive(bool active)
{
    m_active = active;
    setTextColour(m_title, active ? Theme::kTextPrimary : kTextDisabled);
    setTextColour(m_subtitle, active ? Theme::kTextHint : kTextDisabled);
    m_switch->setDimmed(!active);
    m_switch->setAttribute(Qt::WA_TransparentForMouseEvents, !active);
    m_switch->setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

DesktopNotifySettingsBody::DesktopNotifySettingsBody(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DesktopNotifySettingsBody"));
    // The preferences are local and read at once: no loading stage to show.
    m_notify = notifysettings::read(notifysettings::kNotifyEnabled);
    m_bannerOn = notifysettings::read(notifysettings::kBannerEnabled);
    m_soundOn = notifysettings::read(notifysettings::kSoundEnabled);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    styleThinScrollBar(scroll, Theme::color(Theme::kPageBackground));
    outer->addWidget(scroll);
    // Created without a parent because QScrollArea::setWidget takes ownership of it.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("NotifySettingsContent"));
    content->setStyleSheet(QStringLiteral("#NotifySettingsContent{background:%1;}")
                               .arg(Theme::color(Theme::kPageBackground).name()));
    scroll->setWidget(content);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(12);

    auto *card = new QFrame(content);
    card->setObjectName(QStringLiteral("NotifySettingsCard"));
    // The id selector limits the white background and round corners to the card; a bare
    // declaration would also reach the tiles and labels inside it.
    card->setStyleSheet(QStringLiteral("#NotifySettingsCard{background:white;border-radius:12px;}"));
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    m_master = new NotifySettingTile(QStringLiteral("启用通知"), QStringLiteral("控制桌面端消息提醒（弹框/声音）"),
                                     m_notify, card);
    m_banner = new NotifySettingTile(QStringLiteral("新消息弹框"), QStringLiteral("收到消息时显示系统通知/Toast"),
                                     m_bannerOn, card);
    m_sound = new NotifySettingTile(QStringLiteral("新消息提示音"), QStringLiteral("收到消息时播放提示音（仅桌面端）"),
                                    m_soundOn, card);
    rows->addWidget(m_master);
    rows->addWidget(divider(card));
    rows->addWidget(m_banner);
    rows->addWidget(divider(card));
    rows->addWidget(m_sound);
    col->addWidget(card);

    auto *note = label(QStringLiteral("说明：总开关关闭后，将不会弹出通知，也不会播放提示音。"), Theme::kFontSmall, content);
    note->setObjectName(QStringLiteral("NotifySettingsNote"));
    note->setContentsMargins(12, 10, 12, 10);
    // QColor::name() writes #rrggbb without the alpha byte, so 0xFFE8F5EC becomes #e8f5ec. The
    // text colour has to be in this sheet because label() sets none.
    note->setStyleSheet(QStringLiteral("#NotifySettingsNote{background:%1;border-radius:8px;color:%2;}")
                            .arg(QColor(0xFFE8F5EC).name(), Theme::color(Theme::kTextSecondary).name()));
    col->addWidget(note);
    col->addStretch(1);

    connect(m_master, &NotifySettingTile::toggled, this, &DesktopNotifySettingsBody::toggleNotify);
    connect(m_banner, &NotifySettingTile::toggled, this, &DesktopNotifySettingsBody::toggleBanner);
    connect(m_sound, &NotifySettingTile::toggled, this, &DesktopNotifySettingsBody::toggleSound);
    // Tiles start out active, so this call is what greys banner and sound when the master was
    // stored as off.
    showValues();
}

// Copies the members into the switches, so handlers must update the members before calling it. The
// master tile is never deactivated, otherwise nothing could be turned on again.
void DesktopNotifySettingsBody::showValues()
{
    m_master->toggle()->setValue(m_notify);
    m_banner->toggle()->setValue(m_bannerOn);
    m_sound->toggle()->setValue(m_soundOn);
    m_banner->setActive(m_notify);
    m_sound->setActive(m_notify);
}

void DesktopNotifySettingsBody::toggleNotify(bool value)
{
    m_notify = value;
    if (!value) {
        m_bannerOn = false;
        m_soundOn = false;
    }
    showValues();
    // Written in order; a failed write ends the toggle, the switches stay as shown.
    if (!notifysettings::write(notifysettings::kNotifyEnabled, value) || value)
        return;
    // The || stops at the first failure: if the banner key can't be written, the sound key is not
    // tried and the messages are not marked read.
    if (!notifysettings::write(notifysettings::kBannerEnabled, false)
        || !notifysettings::write(notifysettings::kSoundEnabled, false))
        return;
    // Reached only when the master went off and all three writes succeeded.
    NotificationService::instance().markReadAll();
}

void DesktopNotifySettingsBody::toggleBanner(bool value) { toggleSub(m_bannerOn, notifysettings::kBannerEnabled, value); }

void DesktopNotifySettingsBody::toggleSound(bool value) { toggleSub(m_soundOn, notifysettings::kSoundEnabled, value); }

// `shown` refers to m_bannerOn or m_soundOn, so the assignment changes the member that showValues
// then reads. Turning the banner off sets m_bannerOn to false, redraws and writes kBannerEnabled;
// the other two keys stay untouched.
void DesktopNotifySettingsBody::toggleSub(bool &shown, const QString &key, bool value)
{
    // Only the master switch speaks while it is off.
    if (!m_notify)
        return;
    shown = value;
    showValues();
    notifysettings::write(key, value);
}

// There is nothing to collect when the popup closes, since the body has already written each
// change.
QCoro::Task<void> DesktopNotifySettings::open(QWidget *context)
{
    DesktopPopupOptions opts;
    opts.widthFactor = 0.46;
    opts.minWidth = 520;
    opts.maxWidth = 620;
    opts.minHeight = 420;
    opts.maxHeight = 700;
    opts.barrierDismissible = true;
    opts.showBack = true;
    auto task = DesktopPopup::show(context, new DesktopNotifySettingsBody, QStringLiteral("通知设置"), opts);
    co_await std::move(task);
}
