#include "features/chat/menu/mobile_forward_sheet.h"

#include "features_desktop/chat/desktop_forward_body.h"
#include "widgets/app_navigator.h"
#include "widgets/bottom_sheet.h"

#include <QLineEdit>

QCoro::Task<std::optional<QList<ForwardTarget>>> MobileForwardSheet::show(QWidget *context, qint64 convId,
                                                                        QStringList msgIds)
{
    if (!AppNavigator::of(context))
        co_return std::nullopt;
    auto *body = new DesktopForwardBody(nullptr);
    body->setObjectName(QStringLiteral("MobileForwardSheet"));
    // A phone's list: plain white rows, no scroll bar (it still scrolls).
    body->list()->setPlainRows(true);
    body->list()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body->closeWhenGone(convId, std::move(msgIds));
    QPointer<DesktopForwardBody> guard(body);
    body->setOnSubmit([guard](QList<ForwardTarget> targets) {
        if (guard)
            ModalOverlay::closeWith(guard, QVariant::fromValue(targets));
    });
    BottomSheet::Options options;
    options.heightFactor = 0.78;
    options.radius = 14;
    // No field takes the keyboard until tapped: the sheet holds the keys, and gives them back
    // to where they were when it closes.
    options.focusContent = false;
    auto wait = BottomSheet::show(context, body, options);
    const QVariant result = co_await std::move(wait);
    if (!result.isValid() || !result.canConvert<QList<ForwardTarget>>())
        co_return std::nullopt;
    co_return result.value<QList<ForwardTarget>>();
}
