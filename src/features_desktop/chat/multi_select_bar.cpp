/*
 * Draws the multi-select bar with its buttons and runs bulk delete and forward over the current
 * selection. The bar keeps no list of its own: the controller's changed signal leads to refresh(),
 * which derives the count, the enabled buttons and the bar's visibility. Delete and forward first
 * ask which selected messages are still there. Forwarding waits twice, for the popup and for the
 * sending, so it blocks a second start and checks after each wait that the bar still exists.
 */
#include "features_desktop/chat/multi_select_bar.h"

#include "core/forward/forward_service.h"
#include "core/store/chat_store.h"
#include "core/store/chat_selection_controller.h"
#include "core/store/offered_message.h"
#include "features_desktop/chat/desktop_forward_body.h"
#include "widgets/colour_mix.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"

#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

namespace {

const QColor kBorder(0xE6, 0xE6, 0xE6);
const QColor kBorderHover(0xD6, 0xD6, 0xD6);
const QColor kBlue(0x3A, 0x86, 0xFF);
const QColor kBlueHover(0x2F, 0x7C, 0xF6);

QFont labelFont(const QFont &base) { return Theme::pxFont(base, 13, QFont::DemiBold); }

} // namespace

// ---- Buttons ----

PcBarButton::PcBarButton(const QString &label, Kind kind, QWidget *parent)
    : QWidget(parent), m_label(label), m_kind(kind), m_anim(new QVariantAnimation(this))
{
    setObjectName(label);
    setAttribute(Qt::WA_Hover);
    m_anim->setDuration(120);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_tint = v.toReal();
        update();
    });
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize PcBarButton::sizeHint() const
{
    const QFontMetrics fm(labelFont(font()));
    const int padX = m_kind == Kind::Primary ? 14 : 12;
    // A 26 px wide label makes a primary button 26 + 2 * 14 = 54 px wide and the other kinds 50
    // px. The height is the font's plus 18 px.
    return {fm.horizontalAdvance(m_label) + 2 * padX, fm.height() + 18};
}

void PcBarButton::retint()
{
    // Starts from the tint now on screen, so a pointer that leaves at 0.5 fades back from there
    // instead of jumping to 1 first. A disabled button heads for 0 even under the pointer.
    m_anim->stop();
    m_anim->setStartValue(m_tint);
    m_anim->setEndValue(m_hover && isEnabled() ? 1.0 : 0.0);
    m_anim->start();
}

void PcBarButton::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // A press under way when the enabled state changes must not turn into a click on release.
        m_pressed = false;
        retint();
    }
}

void PcBarButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isEnabled();
    // Half a pixel inwards, so the 1 px border falls on whole pixels instead of being smeared over
    // two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor text;
    if (m_kind == Kind::Primary) {
        p.setPen(Qt::NoPen);
        p.setBrush(on ? mixColour(kBlue, kBlueHover, m_tint) : QColor(0xE9, 0xE9, 0xE9));
        p.drawRoundedRect(box, 10, 10);
        text = on ? QColor(Qt::white) : QColor(0x9A, 0x9A, 0x9A);
    } else {
        p.setPen(QPen(mixColour(kBorder, kBorderHover, m_tint), 1));
        p.setBrush(on ? mixColour(Qt::white, QColor(0xF7, 0xF7, 0xF7), m_tint) : QColor(0xF1, 0xF1, 0xF1));
        p.drawRoundedRect(box, 10, 10);
        if (!on)
            text = QColor(0xB0, 0xB0, 0xB0);
        else
            text = m_kind == Kind::Danger ? QColor(0xE5, 0x39, 0x35) : QColor(0, 0, 0, 222);
    }
    // The label shrinks to 98 % while pressed.
    if (m_pressed) {
        // Scaling works around the origin, so the centre is moved there and back. The box is
        // already painted by now, so only the label shrinks.
        p.translate(rect().center());
        p.scale(0.98, 0.98);
        p.translate(-rect().center());
    }
    QFont f = labelFont(font());
    if (m_kind == Kind::Primary)
        f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(text);
    p.drawText(rect(), Qt::AlignCenter, m_label);
}

void PcBarButton::enterEvent(QEnterEvent *)
{
    m_hover = true;
    retint();
}

void PcBarButton::leaveEvent(QEvent *)
{
    m_hover = false;
    m_pressed = false;
    retint();
}

void PcBarButton::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !isEnabled())
        return;
    m_pressed = true;
    update();
}

void PcBarButton::mouseReleaseEvent(QMouseEvent *e)
{
    // m_pressed is read before it is cleared. The mouse can be dragged off while held down, so the
    // release must also lie inside the button.
    const bool click = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    m_pressed = false;
    update();
    // Emitted last, when the button's own state is settled, because a slot can change the button:
    // cancelling, for one, can hide the whole bar.
    if (click && isEnabled())
        emit clicked();
}

// ---- The bar ----

MultiSelectBar::MultiSelectBar(ChatSelectionController *selection, std::function<qint64()> convId, QWidget *parent)
    : QWidget(parent), m_selection(selection), m_convId(std::move(convId))
{
    setObjectName(QStringLiteral("MultiSelectBar"));
    setFixedHeight(kHeight);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    // The shadow falls upwards, onto the chat above the bar.
    shadow->setOffset(0, -2);
    shadow->setColor(QColor(0, 0, 0, 24));
    setGraphicsEffect(shadow);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(0);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("MultiSelectCount"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setStyleSheet(QStringLiteral("#MultiSelectCount{background:#F7F7F7;border:1px solid #E6E6E6;"
                                          "border-radius:10px;padding:5px 10px;font-size:13px;font-weight:600;}"));
    m_count->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_count, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_delete = new PcBarButton(QStringLiteral("删除"), PcBarButton::Kind::Danger, this);
    row->addWidget(m_delete);
    row->addSpacing(10);
    m_forward = new PcBarButton(QStringLiteral("转发"), PcBarButton::Kind::Primary, this);
    row->addWidget(m_forward);
    row->addSpacing(10);
    m_cancel = new PcBarButton(QStringLiteral("取消"), PcBarButton::Kind::Text, this);
    row->addWidget(m_cancel);

    connect(m_delete, &PcBarButton::clicked, this, &MultiSelectBar::onMultiDelete);
    // The returned task is dropped and the coroutine runs on by itself; m_forwarding keeps a
    // second click from starting another.
    connect(m_forward, &PcBarButton::clicked, this, [this] { onMultiForward(); });
    connect(m_cancel, &PcBarButton::clicked, this, [this] {
        if (m_selection)
            m_selection->exit();
    });
    if (m_selection)
        connect(m_selection, &ChatSelectionController::changed, this, &MultiSelectBar::refresh);
    // No change has been signalled yet, so the first state is set by hand; outside select mode the
    // bar starts hidden.
    refresh();
}

QString MultiSelectBar::countText() const
{
    return QStringLiteral("已选择 %1 条").arg(m_selection ? m_selection->selectedCount() : 0);
}

void MultiSelectBar::refresh()
{
    const bool any = m_selection && m_selection->selectedCount() > 0;
    m_count->setText(countText());
    m_delete->setEnabled(any);
    m_forward->setEnabled(any);
    setVisible(m_selection && m_selection->isSelecting());
    // Keeps the bar above siblings that were added or raised since the last change.
    raise();
}

void MultiSelectBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.fillRect(QRect(0, 0, width(), 1), kBorder);
}

QList<MessageModel> MultiSelectBar::selectedMessages(qint64 convId, const QStringList &ids)
{
    QList<MessageModel> out = offered::stillThere(convId, ids);
    // Stable, so equal timestamps keep the order they came in: times 5, 3, 5 become 3, 5, 5 with
    // the two fives not swapped.
    std::stable_sort(out.begin(), out.end(),
                     [](const MessageModel &a, const MessageModel &b) { return a.timestamp < b.timestamp; });
    return out;
}

void MultiSelectBar::onMultiDelete()
{
    if (!m_selection)
        return;
    const qint64 convId = m_convId();
    const QList<MessageModel> still = offered::stillThere(convId, m_selection->selectedIds());
    // When the whole selection has gone, the state of its first message words the toast. The count
    // test keeps first() from being called on an empty list.
    if (still.isEmpty() && m_selection->selectedCount() > 0)
        TopToast::show(this, offered::goneText(offered::find(convId, m_selection->selectedIds().first()).state));
    for (const MessageModel &m : still)
        ChatStore::instance().deleteMessage(convId, m.msgId);
    m_selection->exit();
}

QCoro::Task<bool> MultiSelectBar::forwardAll(qint64 convId, QStringList msgIds, QList<ForwardTarget> targets)
{
    try {
        auto run = ForwardService::forwardOffered(convId, std::move(msgIds), std::move(targets));
        const ForwardService::Offered done = co_await std::move(run);
        // Messages left out while others were copied still count as success; a run fails here only
        // when nothing was copied and a reason is known.
        if (done.copies == 0 && done.leftOut) {
            TopToast::show(offered::goneText(*done.leftOut));
            co_return false;
        }
    } catch (const std::exception &e) {
        // Returning false, not rethrowing, lets onMultiForward() clear its flag and stay in select
        // mode.
        qDebug().noquote() << "❌ 转发失败:" << e.what();
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> MultiSelectBar::onMultiForward()
{
    if (!m_selection || m_selection->selectedCount() == 0 || m_forwarding)
        co_return;
    const qint64 convId = m_convId();
    // The ids are fixed here in time order and serve both the popup and the sending, so a
    // selection changed meanwhile has no effect on this run.
    QStringList ids;
    for (const MessageModel &m : selectedMessages(convId, m_selection->selectedIds()))
        ids.append(m.msgId);
    if (ids.isEmpty())
        co_return;
    // The pane can be destroyed during either wait, so no member may be touched afterwards before
    // this pointer is tested.
    QPointer<MultiSelectBar> self(this);
    m_forwarding = true;
    auto pick = DesktopForwardBody::pick(this, convId, ids);
    const QList<ForwardTarget> targets = co_await std::move(pick);
    if (!self)
        co_return;
    if (targets.isEmpty()) {
        // Select mode stays on after an empty pick, so the user can choose again. ids is known to
        // be non-empty here, which first() below needs.
        m_forwarding = false;
        // The popup closed itself: every message went.
        if (offered::stillThere(convId, ids).isEmpty())
            TopToast::show(this, offered::goneText(offered::find(convId, ids.first()).state));
        co_return;
    }
    auto send = forwardAll(convId, ids, targets);
    const bool ok = co_await std::move(send);
    if (!self)
        co_return;
    // Cleared whichever way the sending ended, so after a failure the messages still selected can
    // be forwarded again.
    m_forwarding = false;
    if (ok && m_selection)
        m_selection->exit();
}
