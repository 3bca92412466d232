/*
 * Lets the user pick a burn-after-reading duration on a turning wheel and applies the choice to a
 * conversation. BurnPicker::open() shows the sheet and waits: confirming closes it with the option
 * at the wheel's selected index, cancelling closes it without a value. In BurnWheel, drags, taps,
 * wheel steps and arrow keys all end in setSelectedIndex(), which animates m_offset, and
 * paintEvent() places the rows by that offset. burn::applyChoice() is a separate step that stores
 * the seconds and adds the tip worded by tipFor().
 */
#include "features/chat/burn/burn_picker.h"

#include "core/db/conversation_dao.h"
#include "core/store/chat_store.h"
#include "widgets/bottom_sheet.h"
#include "widgets/pixel_font.h"
#include "widgets/theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace mobile {

namespace {

// applyChoice() does not await this task, so exceptions are caught and logged here, and the text
// is taken by value because the coroutine may outlive its caller.
QCoro::Task<void> storeTip(qint64 convId, QString text)
{
    try {
        co_await ChatStore::instance().addLocalTipMessage(convId, std::move(text));
    } catch (const std::exception &e) {
        qWarning() << "❌ burn tip" << e.what();
    }
}

QPushButton *sheetButton(const QString &label, const QString &bg, const QString &fg, QWidget *parent)
{
    auto *b = new QPushButton(label, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(44);
    b->setFont(pixelFont(16));
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:10px;}"
                                    "QPushButton:pressed{background:%1;color:%2;padding-top:1px;}")
                         .arg(bg, fg));
    return b;
}

} // namespace

BurnWheel::BurnWheel(QStringList labels, QWidget *parent, int rowHeight, int textPx)
    : QWidget(parent), m_labels(std::move(labels)), m_rowHeight(rowHeight), m_textPx(textPx)
{
    setObjectName(QStringLiteral("BurnWheel"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    m_anim = new QVariantAnimation(this);
    m_anim->setDuration(160);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_offset = v.toReal();
        update();
    });
}

void BurnWheel::setSelectedIndex(int index)
{
    // With seven labels, -1 becomes 0 and 7 becomes 6. The inner max keeps the range valid for an
    // empty list, where count() - 1 would lie below the lower bound.
    index = std::clamp(index, 0, std::max(0, count() - 1));
    // Runs even when the index stays the same, because a drag may have left the offset between two
    // rows.
    animateTo(index * qreal(m_rowHeight));
    if (index != m_index) {
        // The index changes at once, not when the animation ends, so confirming while the wheel
        // still turns takes the new row.
        m_index = index;
        emit selectedChanged(index);
    }
}

void BurnWheel::animateTo(qreal offset)
{
    // Starting from the current offset lets a new target take over in mid-turn without a jump.
    m_anim->stop();
    m_anim->setStartValue(m_offset);
    m_anim->setEndValue(offset);
    m_anim->start();
}

void BurnWheel::settle()
{
    // With 44 px rows an offset of 60 is 1.36 rows and settles on row 1; 70 is 1.59 and settles on
    // row 2.
    setSelectedIndex(int(std::lround(m_offset / m_rowHeight)));
}

void BurnWheel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal mid = height() / 2.0;
    // The middle band.
    const QRectF band(12, mid - m_rowHeight / 2.0, width() - 24, m_rowHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF2, 0xF2, 0xF2));
    p.drawRoundedRect(band, 8, 8);
    for (int i = 0; i < count(); ++i) {
        // Row i sits in the middle when m_offset equals i × m_rowHeight; a larger offset moves the
        // rows up.
        const qreal centre = mid + i * m_rowHeight - m_offset;
        const qreal dist = std::abs(centre - mid) / m_rowHeight;
        // Only rows whole inside the wheel's own area are drawn (none cut under the title
        // or behind the buttons); they fade out as they near its edges.
        const qreal room = std::min(centre, height() - centre) - m_rowHeight / 2.0;
        if (room < 0)
            continue;
        // In a 200 px high wheel with 44 px rows, a centre at 166 has dist 1.5 and room 12: 0.55
        // for the distance times 0.55 for the edge gives about 0.3.
        const qreal edgeFade = std::min(1.0, room / (m_rowHeight / 2.0));
        const qreal opacity = std::max(0.25, 1.0 - dist * 0.3) * edgeFade;
        QColor ink = QColor::fromRgba(Theme::kTextPrimary);
        ink.setAlphaF(opacity);
        p.setPen(ink);
        p.setFont(pixelFont(dist < 0.5 ? m_textPx + 2 : m_textPx, dist < 0.5 ? QFont::DemiBold : QFont::Normal));
        p.drawText(QRectF(0, centre - m_rowHeight / 2.0, width(), m_rowHeight), Qt::AlignCenter, m_labels.at(i));
    }
}

void BurnWheel::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // A running animation would go on writing m_offset and fight the drag.
    m_anim->stop();
    m_pressed = true;
    m_dragged = false;
    m_pressY = int(e->position().y());
    m_pressOffset = m_offset;
}

void BurnWheel::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_pressed)
        return;
    const int dy = int(e->position().y()) - m_pressY;
    // Up to 4 px still counts as a tap. Once exceeded, the press stays a drag even if the pointer
    // comes back.
    if (std::abs(dy) > 4)
        m_dragged = true;
    if (m_dragged) {
        const qreal max = std::max(0, count() - 1) * qreal(m_rowHeight);
        // The wheel may be pulled half a row past either end; setSelectedIndex() clamps the index
        // on release and brings it back.
        m_offset = std::clamp(m_pressOffset - dy, -m_rowHeight / 2.0, max + m_rowHeight / 2.0);
        update();
    }
}

void BurnWheel::mouseReleaseEvent(QMouseEvent *e)
{
    if (!m_pressed || e->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    if (m_dragged) {
        settle();
        return;
    }
    // A tap on a row turns the wheel to it.
    const qreal rel = (e->position().y() - height() / 2.0 + m_offset) / m_rowHeight;
    // The inverse of the row placement in paintEvent(): at height 200 and offset 44, a tap at y
    // 144 gives (144 - 100 + 44) / 44 = row 2. Taps beyond the last row are clamped to it.
    setSelectedIndex(int(std::lround(rel)));
}

void BurnWheel::wheelEvent(QWheelEvent *e)
{
    // One notch of a common mouse wheel is 120. A positive delta turns towards the first row.
    const int steps = e->angleDelta().y() / 120;
    if (steps != 0)
        setSelectedIndex(m_index - steps);
    e->accept();
}

void BurnWheel::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Up)
        setSelectedIndex(m_index - 1);
    else if (e->key() == Qt::Key_Down)
        setSelectedIndex(m_index + 1);
    else
        QWidget::keyPressEvent(e);
}

const QList<int> &BurnPicker::options()
{
    // The wheel's labels are built from this list in the same order, so a wheel index is also an
    // index into it.
    static const QList<int> list{0, 3, 5, 10, 15, 30, 60};
    return list;
}

QString BurnPicker::labelOf(int seconds)
{
    return seconds == 0 ? QStringLiteral("关闭") : QStringLiteral("%1 秒").arg(seconds);
}

BurnPicker::BurnPicker(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BurnPicker"));
    setFixedHeight(Height);
    QStringList labels;
    for (int s : options())
        labels.append(labelOf(s));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 22, 16, 16);
    col->setSpacing(0);
    // An empty spacer for the title: the top margin of 22 and this height of 40 must match the
    // rectangle paintEvent() draws the title in.
    auto *title = new QWidget(this);
    title->setFixedHeight(40);
    col->addWidget(title); // painted
    m_wheel = new BurnWheel(labels, this);
    col->addWidget(m_wheel, 1);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->setContentsMargins(0, 12, 0, 0);
    m_cancel = sheetButton(QStringLiteral("取消"), QStringLiteral("#F2F2F2"), QStringLiteral("#333333"), this);
    m_confirm = sheetButton(QStringLiteral("确定"), QStringLiteral("#07C160"), QStringLiteral("#FFFFFF"), this);
    m_cancel->setObjectName(QStringLiteral("burnCancel"));
    m_confirm->setObjectName(QStringLiteral("burnConfirm"));
    row->addWidget(m_cancel, 1);
    row->addWidget(m_confirm, 1);
    col->addLayout(row);
    connect(m_cancel, &QPushButton::clicked, this, [this] { ModalOverlay::closeWith(this); });
    connect(m_confirm, &QPushButton::clicked, this,
            [this] { ModalOverlay::closeWith(this, options().value(m_wheel->selectedIndex())); });
}

void BurnPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD6, 0xD6, 0xD6));
    p.drawRoundedRect(QRectF((width() - 36) / 2.0, 8, 36, 4), 2, 2);
    p.setPen(QColor::fromRgba(Theme::kTextPrimary));
    p.setFont(pixelFont(17, QFont::Bold));
    p.drawText(QRect(0, 22, width(), 40), Qt::AlignCenter, QStringLiteral("阅后即焚时长"));
}

QCoro::Task<std::optional<int>> BurnPicker::open(QWidget *context)
{
    BottomSheet::Options opts;
    opts.radius = 16;
    const QVariant v = co_await BottomSheet::show(context, new BurnPicker, opts);
    // "关闭" arrives as a valid 0, which keeps switching off distinct from cancelling.
    if (!v.isValid())
        co_return std::nullopt;
    co_return v.toInt();
}

namespace burn {

// From 0 to 0 gives no tip, 10 to 5 announces 5 seconds, and 10 to 0 announces that it is off.
std::optional<QString> tipFor(qint64 oldSeconds, qint64 seconds)
{
    if (oldSeconds == seconds)
        return std::nullopt; // off stays off, the same duration again
    if (seconds > 0)
        return QStringLiteral("你已开启阅后即焚（%1秒）").arg(seconds);
    return QStringLiteral("你已关闭阅后即焚");
}

bool applyChoice(qint64 convId, qint64 oldSeconds, qint64 seconds)
{
    try {
        ConversationDAO().updateFields(convId, {{QStringLiteral("burn_seconds"), seconds}});
    } catch (const std::exception &e) {
        qWarning() << "❌ burn setting" << e.what();
    }
    const std::optional<QString> tip = tipFor(oldSeconds, seconds);
    if (tip)
        storeTip(convId, *tip);
    return tip.has_value();
}

} // namespace burn

} // namespace mobile
