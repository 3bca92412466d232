#pragma once
#include "widgets/placeholder_page.h"

#include <QCoro/QCoroTask>

// The moments feed. (Its posts come with the moments pages; until then the camera button
// of its bar opens the compose page.)
class MomentsPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit MomentsPage(QWidget *parent = nullptr);

    QCoro::Task<void> openPublish();
};
