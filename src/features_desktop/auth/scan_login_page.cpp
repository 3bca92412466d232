/*
 * Runs a sign-in by QR code as a small state machine kept in m_status. loadQr() fetches a code and
 * starts the timer; onTick() starts at most one pollTick(), whose answer goes through setStatus(),
 * which redraws box, status line and refresh button. Confirmed and expired answers stop the timer,
 * and the former leads on to loginSuccess(). Replies arrive after a suspension, so a coroutine
 * that touches the page afterwards first checks that it still exists; loading and polling also
 * compare m_generation, which a newer load has raised.
 */
#include "features_desktop/auth/scan_login_page.h"

#include "core/api/api_client.h"
#include "core/auth/auth_service.h"
#include "core/device/device_info.h"
#include "features_desktop/root/desktop_root_page.h"
#include "widgets/app_navigator.h"
#include "widgets/pc/desktop_title_bar.h"
#include "widgets/pc/line_icons.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

int g_pollIntervalMs = 1000;
constexpr int kBox = 230;
constexpr int kBoxInset = 10;

QLabel *label(const QString &text, const QString &style, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(style);
    return l;
}

} // namespace

void ScanLoginPage::setPollIntervalMs(int ms) { g_pollIntervalMs = ms; }

QByteArray ScanLoginPage::decodeQrImage(const QString &qrImg)
{
    QString b64 = qrImg;
    // Keeps what follows the last comma: "data:image/png;base64,QUJD" becomes "QUJD", which
    // decodes to the bytes ABC. With no comma lastIndexOf gives -1, the whole text stays, and the
    // colon makes the strict decoding fail, so the result is empty.
    if (b64.startsWith(QLatin1String("data:image")))
        b64 = b64.mid(b64.lastIndexOf(u',') + 1);
    const auto decoded = QByteArray::fromBase64Encoding(b64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

ScanLoginPage::ScanLoginPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ScanLoginPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::color(Theme::kPageBackground));
    setPalette(pal);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_titleBar = new DesktopTitleBar(QStringLiteral("澄话"), this);
    outer->addWidget(m_titleBar);
    outer->addStretch(1);

    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("scanCard"));
    card->setFixedWidth(440);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#scanCard{background:#FFFFFF;border-radius:14px;}"));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(32, 32, 32, 24);
    col->setSpacing(0);
    col->addWidget(label(QStringLiteral("霁讯登录"), QStringLiteral("font-size:22px;font-weight:600;color:#1F1F1F;"), card));
    col->addSpacing(8);
    col->addWidget(label(QStringLiteral("请使用手机扫描二维码登录"), QStringLiteral("font-size:14px;color:#888888;"), card));
    col->addSpacing(24);

    m_qrBox = new QLabel(card);
    m_qrBox->setObjectName(QStringLiteral("qrBox"));
    m_qrBox->setFixedSize(kBox, kBox);
    m_qrBox->setAlignment(Qt::AlignCenter);
    m_qrBox->setStyleSheet(QStringLiteral("#qrBox{background:#FFFFFF;border:1px solid #EDEDED;border-radius:12px;"
                                          "color:#9E9E9E;font-size:14px;}"));
    m_qrFade = new QGraphicsOpacityEffect(m_qrBox);
    m_qrFade->setOpacity(1.0);
    m_qrBox->setGraphicsEffect(m_qrFade);
    m_fadeAnim = new QPropertyAnimation(m_qrFade, "opacity", this);
    m_fadeAnim->setDuration(600);
    m_fadeAnim->setEasingCurve(QEasingCurve::OutCubic);
    m_expired = label(QStringLiteral("已过期"), QStringLiteral("background:rgba(0,0,0,150);color:white;font-size:18px;"
                                                            "border-radius:12px;"), m_qrBox);
    m_expired->setGeometry(0, 0, kBox, kBox);
    m_expired->hide();
    col->addWidget(m_qrBox, 0, Qt::AlignHCenter);
    col->addSpacing(18);

    m_statusLine = new QWidget(card);
    // The height is fixed so that swapping contents, such as the 54 px phone icon for a line of
    // text, does not resize the card or move the refresh button.
    m_statusLine->setFixedHeight(64);
    new QHBoxLayout(m_statusLine);
    m_statusFade = new QGraphicsOpacityEffect(m_statusLine);
    m_statusLine->setGraphicsEffect(m_statusFade);
    col->addWidget(m_statusLine);
    col->addSpacing(8);

    m_refresh = new QPushButton(QIcon(lineIcon(LineIcon::Refresh, 18, QColor(0x0A, 0x7A, 0xFF))),
                                QStringLiteral("刷新二维码"), card);
    m_refresh->setFlat(true);
    m_refresh->setCursor(Qt::PointingHandCursor);
    m_refresh->setIconSize({18, 18});
    m_refresh->setStyleSheet(QStringLiteral("QPushButton{color:#0A7AFF;font-size:14px;border:none;padding:6px 12px;}"
                                            "QPushButton:hover{background:rgba(10,122,255,20);border-radius:6px;}"));
    m_refreshFade = new QGraphicsOpacityEffect(m_refresh);
    m_refreshFade->setOpacity(1.0);
    m_refresh->setGraphicsEffect(m_refreshFade);
    m_refreshAnim = new QPropertyAnimation(m_refreshFade, "opacity", this);
    m_refreshAnim->setDuration(300);
    connect(m_refresh, &QPushButton::clicked, this, &ScanLoginPage::reload);
    col->addWidget(m_refresh, 0, Qt::AlignHCenter);

    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    // Must exist before reload() runs, because loadQr() stops it first.
    m_poll = new QTimer(this);
    connect(m_poll, &QTimer::timeout, this, &ScanLoginPage::onTick);

    // Drawn directly once: m_status starts as "waiting", so the setStatus("waiting") in loadQr()
    // returns early and would leave the status line blank.
    rebuildQrBox();
    rebuildStatusLine();
    reload();
}

ScanLoginPage::~ScanLoginPage() { stopPoll(); }

bool ScanLoginPage::isPolling() const { return m_poll->isActive(); }

void ScanLoginPage::reload()
{
    // While a confirmed sign-in runs, a new code would pull the page away from it. updateRefresh()
    // disables the button in that state; this also covers direct calls.
    if (m_status == QLatin1String("confirmed"))
        return;
    loadQr();
}

void ScanLoginPage::stopPoll() { m_poll->stop(); }

QCoro::Task<void> ScanLoginPage::loadQr()
{
    stopPoll();
    // The number is copied into the coroutine frame; after the await a difference from
    // m_generation shows that another load has started and this reply is stale.
    const quint64 generation = ++m_generation;
    // A tick still waiting for the old code will not clear this flag, since its generation no
    // longer matches; left set, it would block onTick() for the new code.
    m_tickInFlight = false;
    m_image = QImage();
    m_qrId.clear();
    setStatus(QStringLiteral("waiting"));
    rebuildQrBox();

    QPointer<ScanLoginPage> self(this);
    try {
        auto task = ApiClient::instance().get(QStringLiteral("/scan/qrcode"));
        const ApiResponse r = co_await std::move(task);
        if (!self || generation != m_generation)
            co_return;
        const Json data = r.data();
        if (!data.is_object())
            co_return;
        const QString qrId = data.contains("qrId") && data["qrId"].is_string() ? json::str(data, "qrId") : QString();
        const QByteArray bytes = decodeQrImage(json::str(data, "qrImg"));
        QImage img;
        // Nothing is stored until the bytes decode to an image, so a bad reply leaves no id to
        // poll and the timer stopped.
        if (bytes.isEmpty() || !img.loadFromData(bytes))
            co_return;
        m_qrId = qrId;
        m_image = img;
        m_poll->start(g_pollIntervalMs);
        rebuildQrBox();
        m_fadeAnim->stop();
        m_fadeAnim->setStartValue(0.0);
        m_fadeAnim->setEndValue(1.0);
        m_fadeAnim->start();
    } catch (...) {
        // A failed load leaves "加载中..." until the user refreshes.
    }
}

void ScanLoginPage::onTick()
{
    // A slow reply must not overlap the next tick: two "confirmed" answers would sign in twice.
    if (m_qrId.isEmpty() || m_tickInFlight || m_signingIn)
        return;
    pollTick(m_qrId, m_generation);
}

// Takes the id by value: the coroutine frame keeps its own copy, while loadQr() may clear m_qrId
// during the await.
QCoro::Task<void> ScanLoginPage::pollTick(QString qrId, quint64 generation)
{
    m_tickInFlight = true;
    QPointer<ScanLoginPage> self(this);
    ApiResponse r;
    try {
        const ApiClient::Params params{{QStringLiteral("qrId"), qrId}};
        auto task = ApiClient::instance().get(QStringLiteral("/scan/status"), params);
        r = co_await std::move(task);
    } catch (...) {
        // Only a tick of the current load may release the flag; a stale one would otherwise let a
        // second request start beside the new load's.
        if (self && generation == m_generation)
            m_tickInFlight = false;
        co_return;
    }
    if (!self || generation != m_generation)
        co_return;
    m_tickInFlight = false;
    if (!m_poll->isActive() || m_signingIn)
        co_return;
    const Json data = r.data();
    if (!data.is_object())
        co_return;
    // A missing or null status counts as waiting. A value that is not a string is turned into its
    // JSON text, so a number 2 becomes "2", matches no branch below and leaves polling on.
    QString status = QStringLiteral("waiting");
    if (data.contains("status") && !data["status"].is_null()) {
        const Json &v = data["status"];
        status = v.is_string() ? json::toQString(v.get<std::string>()) : json::toQString(v.dump());
    }
    status = status.toLower();
    setStatus(status);

    if (status == QLatin1String("scanned")) {
        postPrepare(qrId);
    } else if (status == QLatin1String("confirmed")) {
        // Stopped before the sign-in starts, so no further tick runs; a missing token or user is
        // passed on empty and ends as "failed" in loginSuccess().
        stopPoll();
        const QString token = data.contains("token") && data["token"].is_string() ? json::str(data, "token") : QString();
        const Json user = data.contains("user") ? data["user"] : Json();
        loginSuccess(token, user);
    } else if (status == QLatin1String("expired")) {
        // The id and image stay: rebuildQrBox() needs the image to be present to show the expired
        // cover.
        stopPoll();
    }
}

QCoro::Task<void> ScanLoginPage::postPrepare(QString qrId)
{
    try {
        Json form = Json::object();
        form["qrId"] = json::toStd(qrId);
        form["deviceId"] = json::toStd(DeviceInfo::getDeviceId());
        form["platform"] = "pc";
        auto task = ApiClient::instance().post(QStringLiteral("/scan/pcPrepare"), form, RequestOptions::form());
        co_await std::move(task);
    } catch (...) {
        // The reply is not used; a failed post is tried again on the next "scanned" tick.
    }
}

QCoro::Task<void> ScanLoginPage::loginSuccess(QString token, Json user)
{
    if (m_signingIn)
        co_return;
    m_signingIn = true;
    QPointer<ScanLoginPage> self(this);
    bool ok = false;
    if (!token.isEmpty() && user.is_object()) {
        auto task = AuthService::instance().loginByQr(token, user);
        ok = co_await std::move(task);
    }
    if (!self)
        co_return;
    // Released before the result is handled, since onTick() does nothing while this is set and a
    // fresh code after a failure must be polled again.
    m_signingIn = false;
    if (!ok) {
        // The code was confirmed, the sign-in failed (the reason is told by a toast where
        // there is one): say so, not "expired", and offer a fresh code instead of spinning.
        setStatus(QStringLiteral("failed"));
        co_return;
    }
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->replace(new DesktopRootPage());
}

void ScanLoginPage::setStatus(const QString &status)
{
    // The same answer can come back with every poll, by default once a second; going on would
    // restart the status line's fade each time.
    if (status == m_status)
        return;
    m_status = status;
    rebuildQrBox();
    rebuildStatusLine();
    updateRefresh();
}

void ScanLoginPage::rebuildQrBox()
{
    const bool failed = m_status == QLatin1String("failed");
    const bool expired = failed || m_status == QLatin1String("expired");
    m_expired->setText(failed ? QStringLiteral("登录失败") : QStringLiteral("已过期"));
    // Without an image there is no cover; the box then shows the loading text even if the status
    // is expired or failed.
    m_expired->setVisible(expired && !m_image.isNull());
    if (m_image.isNull()) {
        m_qrBox->setPixmap(QPixmap());
        m_qrBox->setText(QStringLiteral("加载中..."));
        return;
    }
    if (expired) {
        m_qrBox->setPixmap(QPixmap());
        m_qrBox->setText(QString());
        return;
    }
    // 230 - 2 * 10 = 210 logical px. At a device ratio of 1.5 a square code is scaled to 315 real
    // pixels and then marked with that ratio, so it still takes up 210 but stays sharp.
    const int side = kBox - 2 * kBoxInset;
    const qreal dpr = devicePixelRatioF();
    QPixmap pm = QPixmap::fromImage(m_image.scaled(QSize(side, side) * dpr, Qt::KeepAspectRatioByExpanding,
                                                   Qt::SmoothTransformation));
    pm.setDevicePixelRatio(dpr);
    m_qrBox->setPixmap(pm);
}

void ScanLoginPage::rebuildStatusLine()
{
    auto *lay = static_cast<QHBoxLayout *>(m_statusLine->layout());
    // takeAt() only detaches an item, so widget and item are each deleted here; for the stretches
    // widget() is null and deleting that does nothing.
    while (QLayoutItem *item = lay->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(10);
    lay->addStretch(1);
    const QString green = QStringLiteral("font-size:16px;color:#07C160;");
    if (m_status == QLatin1String("waiting")) {
        lay->addWidget(label(QStringLiteral("请使用手机端扫描二维码"), QStringLiteral("font-size:16px;color:#888888;"),
                             m_statusLine));
    } else if (m_status == QLatin1String("scanned")) {
        auto *icon = new QLabel(m_statusLine);
        icon->setPixmap(lineIcon(LineIcon::Phone, 54, Theme::color(Theme::kGreen)));
        lay->addWidget(icon);
        lay->addWidget(label(QStringLiteral("已扫描，请在手机上确认登录"), green, m_statusLine));
    } else if (m_status == QLatin1String("confirmed")) {
        lay->addWidget(new Spinner(38, Theme::color(Theme::kGreen), m_statusLine));
        lay->addWidget(label(QStringLiteral("登录中…"), green, m_statusLine));
    }
    // For "expired", "failed" or an unknown status only the two stretches remain and the line is
    // blank; the cover in the box carries the message for the first two.
    lay->addStretch(1);

    auto *anim = new QPropertyAnimation(m_statusFade, "opacity", m_statusLine);
    anim->setDuration(350);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void ScanLoginPage::updateRefresh()
{
    const bool confirmed = m_status == QLatin1String("confirmed");
    m_refresh->setEnabled(!confirmed);
    m_refreshAnim->stop();
    // Starts from the opacity now shown, so a change during a running fade, say at 0.7, goes on
    // from there without a jump.
    m_refreshAnim->setStartValue(m_refreshFade->opacity());
    m_refreshAnim->setEndValue(confirmed ? 0.4 : 1.0);
    m_refreshAnim->start();
}
