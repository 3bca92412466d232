#pragma once
// The mobile forward picker: the forward list of the desktop popup (conversations, friends
// and groups, searchable, several rows ticked) in a bottom sheet 78 % of the window tall.
// It forwards nothing itself.
#include "core/forward/forward_target.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <optional>

class QWidget;

class MobileForwardSheet
{
public:
    // The chosen targets in list order, or none when the sheet was dismissed, or closed itself
    // because every message of `msgIds` was recalled, deleted or burnt.
    static QCoro::Task<std::optional<QList<ForwardTarget>>> show(QWidget *context, qint64 convId = 0,
                                                                 QStringList msgIds = {});
};
