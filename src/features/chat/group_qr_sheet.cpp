/*
 * Fills the sheet from top to bottom with a fixed column of widgets and turns its code box into a
 * picture file on request. The constructor keeps the card in m_card, and save() renders that same
 * widget, so a change to the card's style shows both on screen and in the saved image. A save goes
 * from PNG bytes through a temporary file to the gallery, and one error string decides at the end
 * which notice appears.
 */
#include "features/chat/group_qr_sheet.h"

#include "core/api/api_client.h"
#include "platform/photo_gallery.h"
#include "utils/private_dir.h"
#include "utils/private_file.h"
#include "widgets/app_navigator.h"
#include "widgets/letter_avatar.h"
#include "widgets/qr_card.h"
#include "widgets/snack_bar.h"
#include "widgets/top_toast.h"
#include "widgets/widget_png.h"
#include "utils/shown_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The handle at the top of the sheet.
class SheetHandle : public QWidget
{
public:
    explicit SheetHandle(QWidget *parent) : QWidget(parent) { setFixedSize(40, 4); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE0, 0xE0, 0xE0));
        // The radius is half of the 4 px height, so the ends are full half circles.
        p.drawRoundedRect(rect(), 2, 2);
    }
};

} // namespace

GroupQrSheet::GroupQrSheet(const QString &link, const QString &name, const QString &avatar, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("GroupQrSheet"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 10, 20, 24);
    col->setSpacing(0);
    col->addWidget(new SheetHandle(this), 0, Qt::AlignHCenter);
    col->addSpacing(18);

    // Only a network address is used as the picture. With any other kind it stays empty, and the
    // head and the card both get that same empty value beside the name.
    const AvatarSource source = ApiClient::resolveAvatar(avatar);
    const QString picture = source.kind == AvatarSource::Kind::Network ? source.value : QString();
    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    head->addStretch(1);
    head->addWidget(new LetterAvatar(name, 48, picture, this));
    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("qrGroupName"));
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("color:#222222;font-size:17px;font-weight:600;"));
    // Cut with the style's font, not the default one it has before it is polished.
    title->ensurePolished();
    title->setText(showntext::elided(title->fontMetrics(), name, Qt::ElideRight, 260));
    head->addWidget(title);
    head->addStretch(1);
    col->addLayout(head);
    col->addSpacing(16);

    QrCard::Style style;
    style.side = 220;
    style.inset = 16;
    // The centre takes 48 of 220 px, about 5 % of the code's area. A larger one hides more
    // modules, which the reader must then recover through error correction.
    style.centre = 48;
    style.radius = 0;
    style.border = Qt::white;
    m_card = new QrCard(link, name, picture, style, this);
    col->addWidget(m_card, 0, Qt::AlignHCenter);
    col->addSpacing(12);
    auto *hint = new QLabel(QStringLiteral("扫一扫上方二维码即可加入群聊"), this);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:13px;"));
    col->addWidget(hint);
    col->addSpacing(20);
    m_save = new QPushButton(QStringLiteral("保存到相册"), this);
    m_save->setObjectName(QStringLiteral("qrSave"));
    m_save->setFixedHeight(44);
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setFocusPolicy(Qt::NoFocus);
    m_save->setStyleSheet(QStringLiteral("QPushButton{background:#07C160;color:white;border:none;border-radius:8px;"
                                         "font-size:16px;}QPushButton:pressed{background:#06AD56;}"));
    // The returned task can be dropped: QCoro tasks start at once and save() has no co_await, so
    // it has finished when the click handler returns.
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    col->addWidget(m_save);
}

QCoro::Task<QString> GroupQrSheet::save()
{
    // A call during a running save answers an empty string and shows no notice.
    if (m_saving)
        co_return QString();
    m_saving = true;
    QString error;
    QString stored;
    const QByteArray png = renderWidgetPng(m_card);
    const QString dir = privatedir::temporary();
    if (png.isEmpty()) {
        error = QStringLiteral("无法生成图片");
    } else if (dir.isEmpty()) {
        error = QStringLiteral("无法创建临时文件");
    } else {
        const QString file =
            QDir(dir).filePath(QStringLiteral("group_qrcode_%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
        if (!privatefile::write(file, png, &error)) {
            // Empty means success further down, so a failed write without a reason must get a text
            // here, or the success toast would appear.
            error = error.isEmpty() ? QStringLiteral("无法写入文件") : error;
        } else {
            stored = PhotoGallery::instance().addImage(file, PhotoGallery::defaultAlbum());
            if (stored.isEmpty())
                error = QStringLiteral("无法写入相册");
            // Runs whether or not the gallery took the image, so a refused one leaves no temporary
            // file either.
            QFile::remove(file); // the gallery keeps its own copy
        }
    }
    m_saving = false;
    if (error.isEmpty())
        TopToast::show(this, QStringLiteral("二维码已保存到相册"));
    else
        SnackBar::show(this, QStringLiteral("❌ 保存失败: ") + error);
    co_return stored;
}
