#pragma once
#include "widgets/placeholder_page.h"

#include <QCoro/QCoroTask>

// Picks one picture: a page titled as asked that opens the system's file dialog at once and
// pops with the chosen file's path (a QString), or with nothing when the user cancels or
// leaves. Open it with AppNavigator::pushForResult.
class AvatarPickerPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit AvatarPickerPage(const QString &title, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *e) override;

private:
    QCoro::Task<void> pick();
    bool m_asked = false;
};
