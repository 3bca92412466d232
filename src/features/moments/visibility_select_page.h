#pragma once
#include "features/moments/models/moments_models.h"

#include <QWidget>

// "谁可以看": picks who may see a new moment. A tap on a row pops its MomentVisibility (as
// an int) at once; the back arrow pops nothing.
class VisibilitySelectPage : public QWidget
{
    Q_OBJECT
public:
    VisibilitySelectPage(MomentVisibility current, int excludeCount, int includeCount, QWidget *parent = nullptr);

    // The compose page's label of a rule: "公开", "仅好友可见", "私密", or "已选 N 人" with
    // the size of the rule's list.
    static QString label(MomentVisibility v, int excludeCount, int includeCount);
    // The subtitle of a row.
    static QString subtitle(MomentVisibility v, int excludeCount, int includeCount);
};
