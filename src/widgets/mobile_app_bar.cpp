/*
 * Lays out and paints a page's top bar by hand: the leading button keeps a fixed place on the
 * left, the actions sit at the right edge and the title gets the room between them. The
 * constructor builds the children from the Style. Only the actions are in a layout, so placeTitle
 * computes the other positions and has to run again when the width, the title or the actions
 * change. A tap on the leading button runs the page's own action if one is set, and otherwise the
 * navigator's userBack.
 */
#include "widgets/mobile_app_bar.h"

#include "widgets/app_navigator.h"
#include "widgets/mobile_icons.h"
#include "widgets/pc/line_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {
constexpr int kLeadingWidth = 56;
}

MobileAppBar::MobileAppBar(const QString &title, const Style &style, QWidget *parent)
    : QWidget(parent), m_style(style)
{
    setObjectName(QStringLiteral("MobileAppBar"));
    setFixedHeight(kHeight);
    if (style.leading != Leading::None) {
        m_leading = new QToolButton(this);
        m_leading->setObjectName(QStringLiteral("appBarLeading"));
        m_leading->setAutoRaise(true);
        m_leading->setCursor(Qt::PointingHandCursor);
        m_leading->setFocusPolicy(Qt::NoFocus);
        const int s = style.leadingIconSize;
        QPixmap icon = style.leading == Leading::Close ? lineIcon(LineIcon::Close, s, style.foreground)
                       : style.leading == Leading::BackIos ? mobileIcon(MobileIcon::BackIos, s, style.foreground)
                                                            : mobileIcon(MobileIcon::Back, s, style.foreground);
        m_leading->setIcon(icon);
        m_leading->setIconSize(QSize(s, s));
        m_leading->setAccessibleName(style.leading == Leading::Close ? QStringLiteral("关闭") : QStringLiteral("返回"));
        m_leading->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
        // The whole 56 x 56 square takes the tap, not just the icon inside it.
        m_leading->setGeometry(0, 0, kLeadingWidth, kHeight);
        connect(m_leading, &QToolButton::clicked, this, &MobileAppBar::leadingTapped);
    }
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    // Plain text keeps a title that contains markup from being rendered as rich text.
    m_title->setTextFormat(Qt::PlainText);
    QFont f = m_title->font();
    f.setPixelSize(style.titlePx);
    f.setBold(style.titleBold);
    m_title->setFont(f);
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, style.foreground);
    m_title->setPalette(pal);
    m_title->setAlignment(style.centreTitle ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));

    auto *actionsHost = new QWidget(this);
    actionsHost->setObjectName(QStringLiteral("appBarActions"));
    m_actions = new QHBoxLayout(actionsHost);
    m_actions->setContentsMargins(0, 0, 4, 0);
    m_actions->setSpacing(0);
    // This comes last because it calls placeTitle, which needs the label, the leading button and
    // the actions host in place.
    setTitle(title);
}

void MobileAppBar::setTitle(const QString &title)
{
    m_title->setText(title);
    placeTitle();
}

QString MobileAppBar::title() const { return m_title->text(); }

void MobileAppBar::addAction(QWidget *action)
{
    m_actions->addWidget(action);
    placeTitle();
}

void MobileAppBar::leadingTapped()
{
    if (m_onLeading) {
        m_onLeading();
        return;
    }
    if (AppNavigator *nav = AppNavigator::of(this))
        nav->userBack();
}

void MobileAppBar::placeTitle()
{
    auto *host = findChild<QWidget *>(QStringLiteral("appBarActions"));
    const int actionsW = host ? host->sizeHint().width() : 0;
    if (host)
        host->setGeometry(width() - actionsW, 0, actionsW, kHeight);
    const int left = m_leading ? kLeadingWidth : 16;
    if (m_style.centreTitle) {
        // Centred on the bar, kept clear of both sides.
        const int side = qMax(left, actionsW);
        // The wider side is reserved on both sides. On a bar 360 wide with 56 leading and 96 of
        // actions, the title runs from 96 to 264 and its middle is 180, the bar's own; reserving
        // 56 and 96 would put it at 160. When the sides leave no room the width stops at 0.
        m_title->setGeometry(side, 0, qMax(0, width() - 2 * side), kHeight);
    } else {
        m_title->setGeometry(left, 0, qMax(0, width() - left - actionsW), kHeight);
    }
}

void MobileAppBar::resizeEvent(QResizeEvent *) { placeTitle(); }

void MobileAppBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_style.background);
    if (m_style.shadow) {
        // The line takes the bar's own last pixel row, so the height stays kHeight.
        p.fillRect(QRect(0, height() - 1, width(), 1), QColor(0, 0, 0, 26));
    }
}
