/*
 * Builds the sign-in page and runs the sign-in. The constructor stacks the widgets, then
 * restoreLastAccount() puts back the account and mode that an earlier successful sign-in left in
 * QSettings. Both the button and Return in the password field lead to login(), which checks the
 * input, waits for AuthService, preloads the stores, saves the account and swaps in the tab shell.
 * m_busy is set when the request starts, cleared on failure and left set on success. The tick box
 * defined here keeps its own state, which login() only reads.
 */
#include "features/auth/login_page.h"

#include "core/auth/auth_service.h"
#include "features/auth/auth_form.h"
#include "features/auth/forget_password_page.h"
#include "features/auth/register_page.h"
#include "features/profile/privacy_policy_page.h"
#include "features/profile/user_agreement_page.h"
#include "features/root/root_tab_page.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_button.h"
#include "widgets/mobile_icons.h"
#include "widgets/mobile_page.h"
#include "widgets/mobile_text_field.h"
#include "widgets/pc/line_icons.h"
#include "widgets/top_toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

const QString LoginPage::kLastAccountKey = QStringLiteral("last_login_account");
const QString LoginPage::kLastModePhoneKey = QStringLiteral("last_login_mode_phone");

namespace {

// Counted in UTF-16 units, as QString::size() does: 256 are restored, 257 are dropped.
constexpr qsizetype kMaxRestoredAccount = 256;
constexpr unsigned kGreen = 0xFF07C160;
constexpr unsigned kBlueGrey = 0xFF607D8B;
constexpr unsigned kFieldFill = 0xFFF5F6F7;
constexpr unsigned kGrey = 0xFF9E9E9E;

QPixmap fieldIcon(bool phone) { return lineIcon(phone ? LineIcon::Phone : LineIcon::Person, 18, QColor::fromRgba(kGrey)); }

QLabel *text(const QString &s, int px, bool bold, const QString &colour, QWidget *parent)
{
    auto *l = new QLabel(s, parent);
    l->setTextFormat(Qt::PlainText);
    // The weight brings its own semicolon, so leaving it out keeps the sheet valid. For 22 px,
    // bold and #000000 the result is font-size:22px;font-weight:bold;color:#000000;
    l->setStyleSheet(QStringLiteral("font-size:%1px;%2color:%3;").arg(px).arg(bold ? QStringLiteral("font-weight:bold;") : QString(), colour));
    return l;
}

// The logo: 22 % of the window's width on each side.
class Logo : public QLabel
{
public:
    explicit Logo(QWidget *parent) : QLabel(parent), m_image(QStringLiteral(":/assets/app_logo.png")) {}
    void fitTo(int windowWidth)
    {
        // At least 1 px, so a zero width still gives a valid size. A window 390 px wide gives
        // 85.8, rounded to 86.
        const int side = qMax(1, qRound(windowWidth * 0.22));
        if (side == width())
            return;
        setFixedSize(side, side);
        // Scaled from the kept full image each time, so repeated resizing does not add blur.
        setPixmap(QPixmap::fromImage(m_image.scaled(side * devicePixelRatio(), side * devicePixelRatio(),
                                                    Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }

private:
    QImage m_image;
};

} // namespace

AgreementBox::AgreementBox(int side, int radius, QWidget *parent) : QWidget(parent), m_radius(radius)
{
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("同意协议"));
}

// Taps and callers both come through here. toggled is emitted after the state is set and only on a
// real change, so a slot that sets the same value again does not loop.
void AgreementBox::setChecked(bool on)
{
    if (m_checked == on)
        return;
    m_checked = on;
    update();
    emit toggled(on);
}

void AgreementBox::mouseReleaseEvent(QMouseEvent *e)
{
    // The release must land inside the box: a press that slides off before letting go changes
    // nothing.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        setChecked(!m_checked);
}

void AgreementBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1.2 px pen reaches 0.6 px outside its path, so the 1.6 px inset puts the outline's outer
    // edge 1 px from the widget's edge. At side 20 the path is 16.8 px wide.
    const QRectF box = QRectF(rect()).adjusted(1.6, 1.6, -1.6, -1.6);
    if (m_checked) {
        QPainterPath path;
        // Grown by 0.6 px to the outline's outer edge, so the box keeps its visible size when
        // ticked: 18 px at side 20.
        path.addRoundedRect(box.adjusted(-0.6, -0.6, 0.6, 0.6), m_radius, m_radius);
        p.fillPath(path, QColor::fromRgba(kGreen));
        // Leaves 3 px on each side: a 14 px mark in a 20 px box.
        const int mark = width() - 6;
        p.drawPixmap(3, 3, mobileIcon(MobileIcon::Check, mark, Qt::white));
    } else {
        p.setPen(QPen(QColor::fromRgba(kGrey), 1.2));
        p.drawRoundedRect(box, m_radius, m_radius);
    }
}

LoginPage::LoginPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LoginPage"));
    QWidget *body = mobilepage::scrollingBody(mobilepage::column(this, Qt::white, nullptr), Qt::white);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(36, 0, 36, 20);
    col->setSpacing(0);
    col->addStretch(1);

    // 1. Logo, name and slogan.
    auto *head = new QHBoxLayout();
    head->setSpacing(16);
    head->addStretch(1);
    auto *logo = new Logo(body);
    logo->setObjectName(QStringLiteral("loginLogo"));
    logo->fitTo(390);
    head->addWidget(logo);
    auto *names = new QVBoxLayout();
    names->setSpacing(4);
    names->addStretch(1);
    names->addWidget(text(QStringLiteral("霁讯"), 22, true, QStringLiteral("#000000"), body));
    names->addWidget(text(QStringLiteral("让沟通更简单，让连接更自由"), 13, false, QStringLiteral("#9E9E9E"), body));
    names->addStretch(1);
    head->addLayout(names);
    head->addStretch(1);
    col->addLayout(head);
    col->addSpacing(40);

    // 2. Mode switch.
    m_mode = mobileTextButton(QStringLiteral("使用用户名登录"), QColor::fromRgba(kBlueGrey), 13, body);
    m_mode->setObjectName(QStringLiteral("loginMode"));
    connect(m_mode, &QPushButton::clicked, this, [this] { setPhoneMode(!m_phoneMode); });
    col->addWidget(m_mode, 0, Qt::AlignRight);

    // 3, 4. Account and password.
    MobileTextField::Style fieldStyle;
    fieldStyle.fill = QColor::fromRgba(kFieldFill);
    m_account = new MobileTextField(fieldIcon(true), QStringLiteral("手机号"), fieldStyle, body);
    m_account->setObjectName(QStringLiteral("loginAccount"));
    col->addWidget(m_account);
    col->addSpacing(16);
    // A copy, so both fields share the fill and differ only in hiding the text.
    MobileTextField::Style secret = fieldStyle;
    secret.obscured = true;
    m_password = new MobileTextField(mobileIcon(MobileIcon::Lock, 18, QColor::fromRgba(kGrey)), QStringLiteral("密码"), secret, body);
    m_password->setObjectName(QStringLiteral("loginPassword"));
    connect(m_password->edit(), &QLineEdit::returnPressed, this, [this] {
        if (!m_busy)
            login();
    });
    col->addWidget(m_password);
    col->addSpacing(10);

    // 5. Forgotten password.
    m_forget = mobileTextButton(QStringLiteral("忘记密码？"), QColor::fromRgba(kBlueGrey), 13, body);
    m_forget->setObjectName(QStringLiteral("loginForget"));
    connect(m_forget, &QPushButton::clicked, this, [this] { AppNavigator::of(this)->push(new ForgetPasswordPage()); });
    col->addWidget(m_forget, 0, Qt::AlignRight);
    col->addSpacing(12);

    // 6. Agreement.
    auto *agreeRow = new QHBoxLayout();
    agreeRow->setSpacing(8);
    m_agree = new AgreementBox(body);
    m_agree->setObjectName(QStringLiteral("loginAgree"));
    agreeRow->addWidget(m_agree);
    m_agreementText = new QLabel(body);
    m_agreementText->setObjectName(QStringLiteral("loginAgreementText"));
    m_agreementText->setTextFormat(Qt::RichText);
    m_agreementText->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The href is a plain name, not an address: QLabel hands it to linkActivated and openLink()
    // picks the page by it, so the names must match there.
    const QString link = QStringLiteral("<a href='%1' style='color:#07C160;font-weight:500;text-decoration:none;'>%2</a>");
    m_agreementText->setText(QStringLiteral("<span style='font-size:12px;color:#9E9E9E;'>我已阅读并同意")
                             + link.arg(QStringLiteral("agreement"), QStringLiteral("《用户协议》")) + QStringLiteral("和")
                             + link.arg(QStringLiteral("privacy"), QStringLiteral("《隐私政策》")) + QStringLiteral("</span>"));
    connect(m_agreementText, &QLabel::linkActivated, this, &LoginPage::openLink);
    agreeRow->addWidget(m_agreementText, 1);
    col->addLayout(agreeRow);
    col->addSpacing(20);

    // 7. Sign in.
    MobileButton::Style loginStyle;
    loginStyle.height = 48;
    loginStyle.radius = 12;
    loginStyle.spinnerSize = 24;
    loginStyle.shadow = true;
    m_login = new MobileButton(QStringLiteral("登 录"), loginStyle, body);
    m_login->setObjectName(QStringLiteral("loginButton"));
    connect(m_login, &QAbstractButton::clicked, this, [this] { login(); });
    col->addWidget(m_login);
    col->addSpacing(20);

    // 8. Register.
    m_register = mobileTextButton(QStringLiteral("没有账号？注册新用户"), QColor::fromRgba(kBlueGrey), 13, body);
    m_register->setObjectName(QStringLiteral("loginRegister"));
    connect(m_register, &QPushButton::clicked, this, [this] { AppNavigator::of(this)->push(new RegisterPage()); });
    col->addWidget(m_register, 0, Qt::AlignHCenter);
    col->addSpacing(20);

    // 9. Copyright.
    auto *copyright = text(QStringLiteral("© 2026 霁讯科技有限公司"), 12, false, QStringLiteral("#9E9E9E"), body);
    copyright->setAlignment(Qt::AlignCenter);
    col->addWidget(copyright);
    col->addStretch(1);

    // Last, because it writes to the mode button and the account field, which must exist by now.
    restoreLastAccount();
}

void LoginPage::restoreLastAccount()
{
    QSettings s;
    QString account = s.value(kLastAccountKey).toString();
    // No account is that long: a planted or broken value is not put into the field.
    if (account.size() > kMaxRestoredAccount)
        account.clear();
    // With nothing stored the page starts in phone mode with an empty field.
    setPhoneMode(s.value(kLastModePhoneKey, true).toBool());
    m_account->setText(account);
    m_account->edit()->setCursorPosition(int(account.size()));
}

// The button names the mode it would switch to, so its text is the opposite of the field's hint.
// Text already typed is kept.
void LoginPage::setPhoneMode(bool phone)
{
    m_phoneMode = phone;
    m_mode->setText(phone ? QStringLiteral("使用用户名登录") : QStringLiteral("使用手机号登录"));
    m_account->setHint(phone ? QStringLiteral("手机号") : QStringLiteral("用户名"));
    m_account->setIcon(fieldIcon(phone));
    // Hints steer an on-screen keyboard; they do not check the text, which login() sends whatever
    // the mode.
    m_account->edit()->setInputMethodHints(phone ? Qt::ImhDialableCharactersOnly : Qt::ImhNone);
}

void LoginPage::openLink(const QString &which)
{
    AppNavigator *nav = AppNavigator::of(this);
    if (which == QLatin1String("agreement"))
        nav->push(new UserAgreementPage());
    else if (which == QLatin1String("privacy"))
        nav->push(new PrivacyPolicyPage());
}

// Callers drop the returned task: a QCoro task starts at once and runs on without its owner, so it
// may outlive the page.
QCoro::Task<void> LoginPage::login()
{
    if (m_busy)
        co_return;
    const QString account = m_account->text().trimmed();
    const QString password = m_password->text().trimmed();
    if (account.isEmpty() || password.isEmpty()) {
        TopToast::show(this, QStringLiteral("请输入账号和密码"));
        co_return;
    }
    if (!m_agree->isChecked()) {
        TopToast::show(this, QStringLiteral("请先阅读并同意《用户协议》和《隐私政策》"));
        co_return;
    }
    // Taken before the first wait: it turns null if the page is deleted, which a bare this cannot
    // show.
    QPointer<LoginPage> self(this);
    m_busy = true;
    m_login->setBusy(true);
    const bool ok = co_await AuthService::instance().login(account, password);
    // Nothing of the page may be touched between the wait and this check.
    if (!AppNavigator::isOpen(self))
        co_return;
    if (ok) {
        // Still busy through the preloads, so a second press cannot sign in twice.
        if (!co_await authform::preloadAfterSignIn(self.data()))
            co_return;
        QSettings s;
        // Saved only now, so a failed sign-in leaves the remembered account as it was.
        s.setValue(kLastAccountKey, account);
        s.setValue(kLastModePhoneKey, m_phoneMode);
        // Written out before the page is replaced.
        s.sync();
        // The signed-in shell is the only page.
        AppNavigator::of(this)->replaceAll(new RootTabPage());
        co_return;
    }
    // Only a failed sign-in gets here; the typed texts stay for another try.
    m_busy = false;
    m_login->setBusy(false);
}
