#include "features/moments/moments_page.h"

#include "features/moments/moments_publish_page.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_icons.h"
#include "widgets/top_toast.h"

#include <QPointer>
#include <QToolButton>

MomentsPage::MomentsPage(QWidget *parent) : PlaceholderPage(QStringLiteral("朋友圈"), true, QString(), parent)
{
    setObjectName(QStringLiteral("MomentsPage"));
    auto *camera = new QToolButton(appBar());
    camera->setObjectName(QStringLiteral("publishButton"));
    camera->setToolTip(QStringLiteral("发动态"));
    camera->setAccessibleName(QStringLiteral("发动态"));
    camera->setCursor(Qt::PointingHandCursor);
    camera->setAutoRaise(true);
    camera->setFixedSize(44, 44);
    camera->setIconSize(QSize(24, 24));
    camera->setIcon(QIcon(mobileIcon(MobileIcon::Camera, 24, QColor::fromRgba(0xDE000000))));
    camera->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"
                                         "QToolButton:pressed{background:rgba(0,0,0,0.06);border-radius:22px;}"));
    connect(camera, &QToolButton::clicked, this, [this] { openPublish(); });
    appBar()->addAction(camera);
}

QCoro::Task<void> MomentsPage::openPublish()
{
    QPointer<MomentsPage> self(this);
    auto publish = AppNavigator::of(this)->pushForResult(new MomentsPublishPage);
    const QVariant result = co_await std::move(publish);
    if (!AppNavigator::isOpen(self) || !result.isValid())
        co_return;
    TopToast::show(this, QStringLiteral("已发布"));
}
