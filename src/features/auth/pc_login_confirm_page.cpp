/*
 * Asks on the phone whether a computer may sign in, and sends the answer to the server. Building
 * the page schedules one report of the scan, which does not hold up the buttons; each button calls
 * confirm() with its answer. Both requests start from scanFields(), so they carry the QR id and
 * the user in the same form. setBusy() locks both buttons while an answer is on its way, and a
 * failed answer unlocks them with a message.
 */
#include "features/auth/pc_login_confirm_page.h"

#include "core/api/api_client.h"
#include "core/auth/auth_store.h"
#include "widgets/app_navigator.h"
#include "widgets/line_breaks.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_button.h"
#include "widgets/mobile_icons.h"
#include "widgets/mobile_page.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr unsigned kBlueAccent = 0xFF448AFF;

Json scanFields(const QString &qrId)
{
    // The server takes the user from the token; the uid travels as the protocol has it.
    Json fields;
    fields["qrId"] = json::toStd(qrId);
    fields["userId"] = AuthStore::instance().uid();
    return fields;
}

} // namespace

PcLoginConfirmPage::PcLoginConfirmPage(QString qrId, QWidget *parent) : QWidget(parent), m_qrId(std::move(qrId))
{
    setObjectName(QStringLiteral("PcLoginConfirmPage"));
    MobileAppBar::Style bar;
    bar.leading = MobileAppBar::Leading::Close;
    bar.foreground = Qt::black;
    QVBoxLayout *page = mobilepage::column(this, Qt::white, new MobileAppBar(QStringLiteral("电脑登录确认"), bar));

    auto *col = new QVBoxLayout();
    col->setContentsMargins(24, 80, 24, 24);
    col->setSpacing(0);
    auto *icon = new QLabel(this);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(mobileIcon(MobileIcon::Computer, 80, QColor::fromRgba(kBlueAccent)));
    col->addWidget(icon);
    col->addSpacing(24);
    auto *question = new QLabel(this);
    question->setObjectName(QStringLiteral("pcLoginQuestion"));
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    question->setAlignment(Qt::AlignCenter);
    // The same font goes to the label and to the line breaker, so the breaks suit the size that is
    // drawn.
    QFont qf = question->font();
    qf.setPixelSize(18);
    qf.setWeight(QFont::DemiBold);
    question->setFont(qf);
    // The phone's width less the margins: the question's lines end where they read well.
    question->setText(linebreaks::placed(QStringLiteral("是否允许电脑端登录你的 Velmora IM 账号？"), qf,
                                         Theme::kMobileWidth - col->contentsMargins().left() - col->contentsMargins().right()));
    col->addWidget(question);
    col->addSpacing(40);

    m_allow = new MobileButton(QStringLiteral("允许登录"), MobileButton::Style{}, this);
    m_allow->setObjectName(QStringLiteral("allowLogin"));
    connect(m_allow, &QAbstractButton::clicked, this, [this] { confirm(true); });
    col->addWidget(m_allow);
    col->addSpacing(16);
    MobileButton::Style outlined;
    outlined.fill = Qt::transparent;
    outlined.text = QColor::fromRgba(0xFFF44336);
    outlined.edge = QColor(0xBD, 0xBD, 0xBD);
    outlined.radius = 4;
    m_refuse = new MobileButton(QStringLiteral("拒绝登录"), outlined, this);
    m_refuse->setObjectName(QStringLiteral("refuseLogin"));
    connect(m_refuse, &QAbstractButton::clicked, this, [this] { confirm(false); });
    col->addWidget(m_refuse);
    col->addStretch(1);
    page->addLayout(col, 1);

    // Runs once control is back in the event loop, after the constructor. With this as context the
    // call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { notifyScan(); });
}

QCoro::Task<void> PcLoginConfirmPage::notifyScan()
{
    try {
        // m_qrId is read before the wait and no member after it, so no check for a closed page is
        // needed.
        co_await ApiClient::instance().post(QStringLiteral("/scan/scan"), scanFields(m_qrId), RequestOptions::form());
    } catch (...) {
        // The page works the same without it.
    }
}

// The flag and both buttons change together, so one answer on its way blocks the other too.
void PcLoginConfirmPage::setBusy(bool busy)
{
    m_busy = busy;
    m_allow->setEnabled(!busy);
    m_refuse->setEnabled(!busy);
}

QCoro::Task<void> PcLoginConfirmPage::confirm(bool accept)
{
    // The buttons are disabled while busy, but confirm() is public and can be called without them.
    if (m_busy)
        co_return;
    QPointer<PcLoginConfirmPage> self(this);
    setBusy(true);
    Json fields = scanFields(m_qrId);
    fields["accept"] = accept ? 1 : 0;
    QString message;
    bool done = false;
    try {
        const ApiResponse reply =
            co_await ApiClient::instance().post(QStringLiteral("/scan/confirm"), fields, RequestOptions::form());
        // A body that is no object counts as a network error, code 200 is success, and any other
        // code shows the server's message. A missing code reads as -1 and so is a failure.
        if (!reply.body.is_object())
            message = QStringLiteral("网络错误");
        else if (json::int64(reply.body, "code", -1) == 200)
            done = true;
        else
            message = json::str(reply.body, "message", QStringLiteral("操作失败"));
    } catch (...) {
        message = QStringLiteral("网络错误");
    }
    if (!AppNavigator::isOpen(self))
        co_return;
    // A refusal that the server took also counts as done. The page stays busy while it closes, so
    // no second answer goes out.
    if (done) {
        TopToast::show(this, accept ? QStringLiteral("已允许电脑登录") : QStringLiteral("已拒绝电脑登录"));
        AppNavigator::of(this)->popPage(this);
        co_return;
    }
    // The fallback covers a message that the server sent empty. Unlocking afterwards lets the user
    // answer again.
    TopToast::show(this, message.isEmpty() ? QStringLiteral("操作失败") : message);
    setBusy(false);
}
