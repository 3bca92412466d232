/*
 * Renders the code once, in the constructor, and paints it inside a white card with the avatar as
 * a child widget on top. saveAs() uses none of this state: it writes the PNG bytes it is handed to
 * the path the user picks.
 */
#include "widgets/qr_card.h"

#include "platform/ui/save_file_dialog.h"
#include "widgets/letter_avatar.h"
#include "widgets/qr_image.h"

#include <QPainter>
#include <QPointer>
#include <QSaveFile>

QrCard::QrCard(const QString &text, const QString &name, const QString &avatar, const Style &style, QWidget *parent)
    : QWidget(parent), m_style(style), m_text(text)
{
    setObjectName(QStringLiteral("QrCard"));
    // The default style gives 220 + 2 * 12 = 244 px each way.
    setFixedSize(style.side + 2 * style.inset, style.side + 2 * style.inset);
    m_code = renderQrCode(text, style.side);
    m_avatar = new LetterAvatar(name, style.centre, avatar, this);
    m_avatar->move((width() - style.centre) / 2, (height() - style.centre) / 2);
}

void QrCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(m_style.border);
    p.setBrush(Qt::white);
    // Half a pixel inwards, so the outline lies on whole pixels and is not cut off at the widget's
    // edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_style.radius, m_style.radius);
    p.drawImage(QPoint(m_style.inset, m_style.inset), m_code);
    // A white ring keeps the modules clear of the avatar's edge.
    p.setPen(Qt::NoPen);
    const qreal c = m_style.centre;
    // Still filled with the white brush set above. The default 42 px avatar gets a 48 px square, 3
    // px on each side.
    p.drawRoundedRect(QRectF((width() - c) / 2.0 - 3, (height() - c) / 2.0 - 3, c + 6, c + 6), 8, 8);
}

// The strings are taken by value because the coroutine suspends at the dialog, and references
// could be gone when it resumes.
QCoro::Task<QrCard::Saved> QrCard::saveAs(QWidget *parent, QByteArray png, QString fileName)
{
    Saved out;
    auto ask = SaveFileDialog::instance().getSavePath(parent, QStringLiteral("保存二维码"), fileName, QStringLiteral("png"));
    const QString path = co_await std::move(ask);
    if (path.isEmpty())
        co_return out;
    QSaveFile f(path);
    // QSaveFile replaces the target only on commit(), so a failed or short write leaves an
    // existing file as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(png) != png.size() || !f.commit()) {
        out.error = f.errorString();
        qWarning() << "❌ 保存二维码失败:" << out.error;
        co_return out;
    }
    out.path = path;
    co_return out;
}
