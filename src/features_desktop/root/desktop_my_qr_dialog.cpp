/*
 * Shows the signed-in user's name, id and QR code and saves the code as a PNG. The constructor
 * reads the account once and builds the card; the button runs saveToFile, which takes the picture
 * from cardPng and passes it to QrCard for saving. m_saving and the disabled button keep a second
 * save from starting meanwhile.
 */
#include "features_desktop/root/desktop_my_qr_dialog.h"
#include "features_desktop/root/popup_dialog.h"

#include "core/auth/auth_store.h"
#include "core/models/qr_links.h"
#include "widgets/app_navigator.h"
#include "widgets/letter_avatar.h"
#include "widgets/qr_card.h"
#include "widgets/top_toast.h"
#include "widgets/widget_png.h"
#include "utils/shown_text.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

QString DesktopMyQrDialog::userQrLink(qint64 uid) { return qrlinks::userLink(uid); }

// The account's values are copied into the widgets here, so a later change of nickname or avatar
// does not appear in an open dialog.
DesktopMyQrDialog::DesktopMyQrDialog(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DesktopMyQrDialog"));
    const AuthStore &a = AuthStore::instance();
    // An avatar that is not a web address falls back to the default picture inside LetterAvatar.
    const QString avatar = LetterAvatar::isWebAddress(a.avatar()) ? a.avatar() : QString();

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 12);
    col->setSpacing(0);
    QHBoxLayout *header = dialogHeader(this, QStringLiteral("我的二维码"));
    header->setContentsMargins(16, 10, 8, 10);
    col->addLayout(header);

    auto *card = new QWidget(this);
    card->setFixedWidth(340);
    auto *cardCol = new QVBoxLayout(card);
    cardCol->setContentsMargins(0, 0, 0, 0);
    cardCol->setSpacing(10);
    auto *profile = new QHBoxLayout();
    profile->setSpacing(12);
    profile->addWidget(new LetterAvatar(a.nickname(), 56, avatar, card));
    auto *names = new QVBoxLayout();
    names->setSpacing(4);
    // The placeholder is for the label only; the avatar and the QR card get the nickname as
    // stored, even when empty.
    const QString nick = a.nickname().isEmpty() ? QStringLiteral("未设置昵称") : a.nickname();
    auto *nickLabel = plainLabel(QString(), QStringLiteral("font-size:16px;font-weight:600;color:#1F1F1F;"), card);
    nickLabel->ensurePolished(); // the style sheet's font measures the cut
    // The cut fits the card: 340 px less the 56 px avatar and 12 px spacing leaves 272 px, and the
    // text stops at 260.
    nickLabel->setText(showntext::elided(nickLabel->fontMetrics(), nick, Qt::ElideRight, 260));
    nickLabel->setObjectName(QStringLiteral("qrNickname"));
    nickLabel->setToolTip(showntext::bounded(nick, showntext::kName));
    names->addWidget(nickLabel);
    auto *idLabel = plainLabel(QString(), QStringLiteral("font-size:12px;color:#9E9E9E;"), card);
    idLabel->ensurePolished();
    idLabel->setText(showntext::elided(idLabel->fontMetrics(), QStringLiteral("ID：") + a.username(), Qt::ElideRight, 260));
    idLabel->setObjectName(QStringLiteral("qrUsername"));
    names->addWidget(idLabel);
    profile->addLayout(names, 1);
    cardCol->addLayout(profile);
    auto *line = new QWidget(card);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background:#EDEDED;"));
    cardCol->addWidget(line);
    // Kept as a member because cardPng renders this widget alone: the profile row, the hint and
    // the button are not in the saved picture.
    m_qrCard = new QrCard(userQrLink(a.uid()), a.nickname(), avatar, QrCard::Style{}, card);
    cardCol->addWidget(m_qrCard, 0, Qt::AlignHCenter);
    auto *hint = plainLabel(QStringLiteral("扫一扫添加我为好友"), QStringLiteral("font-size:12px;color:#9E9E9E;"), card);
    hint->setAlignment(Qt::AlignCenter);
    cardCol->addWidget(hint);
    m_save = new QPushButton(QStringLiteral("保存二维码"), card);
    m_save->setFixedHeight(38);
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setStyleSheet(QStringLiteral("QPushButton{background:#07C160;color:white;border:none;border-radius:8px;font-size:14px;}"
                                         "QPushButton:disabled{background:#8FDDB3;}"));
    connect(m_save, &QPushButton::clicked, this, [this] { saveToFile(); });
    cardCol->addWidget(m_save);
    col->addWidget(card, 0, Qt::AlignHCenter);
    col->addStretch(1);
}

QByteArray DesktopMyQrDialog::cardPng() const { return renderWidgetPng(m_qrCard); }

// Renders the card, waits for the save and reports the result. The picture is made before the
// wait, so nothing that changes later gets into it.
QCoro::Task<void> DesktopMyQrDialog::saveToFile()
{
    if (m_saving)
        co_return;
    m_saving = true;
    m_save->setText(QStringLiteral("保存中…"));
    m_save->setEnabled(false);
    QPointer<DesktopMyQrDialog> self(this);
    QString error;
    QString path;
    const QByteArray png = cardPng();
    // An empty picture means rendering failed; the save is skipped and the error goes through the
    // same report below.
    if (png.isEmpty()) {
        error = QStringLiteral("无法生成图片");
        qWarning() << "❌ 保存二维码失败:" << error;
    } else {
        // The time in milliseconds keeps the suggested names of successive saves apart.
        const QString name = QStringLiteral("my_qrcode_%1.png").arg(QDateTime::currentMSecsSinceEpoch());
        auto save = QrCard::saveAs(this, png, name);
        const QrCard::Saved saved = co_await std::move(save);
        path = saved.path;
        error = saved.error;
    }
    // The dialog may be deleted while the save is pending, so its members are off limits until
    // this check.
    if (!self)
        co_return;
    // An error takes precedence over a path. With both empty nothing is reported and only the
    // button is restored.
    if (!error.isEmpty())
        TopToast::show(this, QStringLiteral("保存失败: ") + error);
    else if (!path.isEmpty())
        TopToast::show(this, QStringLiteral("已保存：") + path);
    // Reached on success and on failure alike; an earlier return with the dialog still alive would
    // leave saving blocked.
    m_saving = false;
    m_save->setText(QStringLiteral("保存二维码"));
    m_save->setEnabled(true);
}
