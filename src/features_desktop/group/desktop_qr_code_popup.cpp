/*
 * Builds the popup body that shows a QR code under an avatar and a name, and saves the code as a
 * picture. The constructor lays out the heading, the QrCard, a hint and the save button. A click
 * on the button runs saveToFile(), which renders the card to PNG bytes, passes them to
 * QrCard::saveAs() and reports the result in a toast. m_saving keeps a second save from starting
 * while one is waiting. DesktopQrCodePopup::show() wraps the body in a DesktopPopup and waits for
 * it.
 */
#include "features_desktop/group/desktop_qr_code_popup.h"

#include "core/api/api_client.h"
#include "features_desktop/group/group_popup_util.h"
#include "widgets/desktop_popup.h"
#include "widgets/letter_avatar.h"
#include "widgets/qr_card.h"
#include "widgets/top_toast.h"
#include "widgets/widget_png.h"
#include "utils/shown_text.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The centre picture: the avatar's address as the client resolves it, none without one.
QString centrePicture(const QString &avatar)
{
    if (avatar.isEmpty())
        return {};
    // An avatar that does not resolve to a network address yields an empty string, the same as
    // having no avatar.
    const AvatarSource source = ApiClient::resolveAvatar(avatar);
    return source.kind == AvatarSource::Kind::Network ? source.value : QString();
}

} // namespace

DesktopQrCodeBody::DesktopQrCodeBody(const QString &avatar, const QString &name, const QString &fileName,
                                     const QString &payload, QWidget *parent)
    : QWidget(parent), m_fileName(fileName)
{
    setObjectName(QStringLiteral("DesktopQrCodeBody"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(22, 18, 22, 18);
    col->setSpacing(0);

    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    // This stretch and the one after the title share the spare width and so keep avatar and name
    // centred as a group.
    head->addStretch(1);
    head->addWidget(new LetterAvatar(name, 44, avatar, this));
    auto *title = new QLabel(this);
    // The name is shown literally; without this, QLabel could take a name with tags for rich text.
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("qrName"));
    title->setStyleSheet(QStringLiteral("color:#1F1F1F;font-size:16px;font-weight:600;"));
    // Cut with the style's font, not the default one it has before it is polished.
    title->ensurePolished();
    // Limited to 300 px, so a long name cannot widen the heading without bound.
    title->setText(showntext::elided(title->fontMetrics(), name, Qt::ElideRight, 300));
    title->setToolTip(showntext::bounded(name, showntext::kBlock));
    head->addWidget(title);
    head->addStretch(1);
    col->addLayout(head);
    col->addSpacing(18);

    QrCard::Style style;
    style.inset = 14;
    style.centre = 44;
    style.radius = 12;
    style.border = QColor(0xE8, 0xE8, 0xE8);
    m_card = new QrCard(payload, name, centrePicture(avatar), style, this);
    // saveToFile() switches this effect off and on through graphicsEffect() without a null check,
    // so the card must keep an effect.
    auto *shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 10));
    m_card->setGraphicsEffect(shadow);
    col->addWidget(m_card, 0, Qt::AlignHCenter);
    col->addSpacing(12);
    auto *hint = new QLabel(QStringLiteral("扫一扫上方二维码即可加入"), this);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color:#999999;font-size:13px;"));
    col->addWidget(hint);
    // Takes the spare height and so pushes the save button to the bottom edge.
    col->addStretch(1);

    m_save = new QPushButton(QStringLiteral("保存到本地"), this);
    m_save->setFixedHeight(40);
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setStyleSheet(QStringLiteral("QPushButton{background:#07C160;color:white;border:none;border-radius:6px;"
                                         "font-size:14px;}QPushButton:pressed{background:#06AD56;}"));
    // The returned task is dropped, but the coroutine runs on by itself, so it has to watch for
    // the end of this widget.
    connect(m_save, &QPushButton::clicked, this, [this] { saveToFile(); });
    col->addWidget(m_save);
}

QCoro::Task<void> DesktopQrCodeBody::saveToFile()
{
    // A click during a running save is ignored, and so is one while no card is visible to be
    // rendered.
    if (m_saving || !m_card->isVisible())
        co_return;
    // The card alone (border, inset and code), without its shadow.
    m_card->graphicsEffect()->setEnabled(false);
    // Rendered before the first wait: the effect is back on before control returns to the event
    // loop, so the card is not repainted without its shadow.
    const QByteArray png = renderWidgetPng(m_card);
    m_card->graphicsEffect()->setEnabled(true);
    // With no picture nothing is saved. This leaves before m_saving is set, so the button can be
    // tried again.
    if (png.isEmpty())
        co_return;
    m_saving = true;
    // The widget may be destroyed while the save waits; `this` is usable afterwards only if this
    // pointer is still set.
    QPointer<DesktopQrCodeBody> self(this);
    auto save = QrCard::saveAs(this, png, m_fileName);
    const QrCard::Saved saved = co_await std::move(save);
    if (!self || !grouppopup::isShown(this))
        co_return;
    m_saving = false;
    // An error wins over a path. When both are empty nothing was written down to report, and no
    // toast appears.
    if (!saved.error.isEmpty())
        TopToast::show(this, QStringLiteral("保存失败：") + saved.error);
    else if (!saved.path.isEmpty())
        TopToast::show(this, QStringLiteral("已保存到：") + saved.path);
}

// The strings are taken by value, so the coroutine holds its own copies and does not depend on
// those of the caller.
QCoro::Task<void> DesktopQrCodePopup::show(QWidget *context, QString avatar, QString name, QString fileName,
                                           QString payload)
{
    auto popup = DesktopPopup::show(context, new DesktopQrCodeBody(avatar, name, fileName, payload),
                                    QStringLiteral("群二维码"), grouppopup::sized(420, 520, 520, 620));
    // The task finishes when the one from DesktopPopup::show() does; that task's result is not
    // passed on.
    co_await std::move(popup);
}
