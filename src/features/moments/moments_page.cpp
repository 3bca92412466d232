#include "features/moments/moments_page.h"


MomentsPage::MomentsPage(QWidget *parent) : PlaceholderPage(QStringLiteral("朋友圈"), true, QString(), parent)
{
    setObjectName(QStringLiteral("MomentsPage"));
}
