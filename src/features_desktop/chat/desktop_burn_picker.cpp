/*
 * Asks for a number of seconds in a modal card and applies the answer to the chat input.
 * BurnPickerPc::open shows a new card through the navigator and suspends until it closes. The
 * confirm button and Enter close it with the option the wheel stands on; the cancel button and
 * Escape close it without a value, which open turns into nullopt. openBurnSelector awaits that
 * result and acts on it only if there is one.
 */
#include "features_desktop/chat/desktop_burn_picker.h"

#include "features/chat/burn/burn_picker.h"
#include "features_desktop/chat/desktop_chat_input.h"
#include "widgets/app_navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton *pickerButton(const QString &text, const char *bg, const char *fg, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setFixedHeight(38);
    b->setCursor(Qt::PointingHandCursor);
    QFont f = b->font();
    f.setPixelSize(14);
    f.setBold(true);
    b->setFont(f);
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:6px;}"
                                    "QPushButton:pressed{padding-top:1px;}")
                         .arg(QLatin1String(bg), QLatin1String(fg)));
    return b;
}

} // namespace

BurnPickerPc::BurnPickerPc(QWidget *parent) : DialogOverlay(QColor(0, 0, 0, 64), parent)
{
    setObjectName(QStringLiteral("BurnPickerPc"));
    // The sizer ignores the size it is given, so the card stays 360 x 380 whatever the window
    // measures.
    setSizer([](QSize) { return QSize(360, 380); });
    DialogCard *c = card();
    c->setObjectName(QStringLiteral("BurnPickerCard"));
    auto *col = new QVBoxLayout(c);
    col->setContentsMargins(0, 16, 0, 0);
    col->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("阅后即焚时长"), c);
    QFont tf = title->font();
    tf.setPixelSize(17);
    tf.setBold(true);
    title->setFont(tf);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    col->addSpacing(12);
    QStringList labels;
    // Labels are added in the order of options(), so a wheel row is also an index into that list.
    // confirm() relies on this.
    for (int s : mobile::BurnPicker::options())
        labels.append(mobile::BurnPicker::labelOf(s));
    m_wheel = new mobile::BurnWheel(labels, c, 40, 15);
    col->addWidget(m_wheel, 1);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(12);
    m_cancel = pickerButton(QStringLiteral("取消"), "#EEEEEE", "rgba(0,0,0,0.87)", c);
    m_confirm = pickerButton(QStringLiteral("确定"), "#07C160", "white", c);
    row->addWidget(m_cancel, 1);
    row->addWidget(m_confirm, 1);
    col->addLayout(row);
    connect(m_cancel, &QPushButton::clicked, this, [this] { ModalOverlay::closeWith(this); });
    connect(m_confirm, &QPushButton::clicked, this, &BurnPickerPc::confirm);
    setInitialFocus(m_wheel);
}

void BurnPickerPc::confirm()
{
    // An index outside the list makes value() answer 0 instead of reading past the end.
    ModalOverlay::closeWith(this, mobile::BurnPicker::options().value(m_wheel->selectedIndex()));
}

bool BurnPickerPc::onEscape()
{
    ModalOverlay::closeWith(this);
    return true;
}

bool BurnPickerPc::onEnter()
{
    confirm();
    return true;
}

QCoro::Task<std::optional<int>> BurnPickerPc::open(QWidget *context)
{
    AppNavigator *nav = AppNavigator::of(context);
    // Without a navigator nothing is shown, and the caller gets the same answer as for a cancel.
    if (!nav)
        co_return std::nullopt;
    auto shown = nav->showModal(new BurnPickerPc);
    const QVariant r = co_await std::move(shown);
    // Validity is tested, not the number: a chosen 0 is a valid variant and is returned as 0.
    if (!r.isValid())
        co_return std::nullopt;
    co_return r.toInt();
}

QCoro::Task<void> DesktopChatInput1::openBurnSelector()
{
    // The input can be destroyed while the picker is open. The guarded pointer then turns null,
    // and no member is touched after the wait.
    QPointer<DesktopChatInput1> self(this);
    auto pick = BurnPickerPc::open(this);
    const std::optional<int> seconds = co_await std::move(pick);
    if (self && seconds)
        setBurnSeconds(*seconds);
}
