#pragma once
// Pieces shared by the registration and reset pages.
#include "widgets/mobile_text_field.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class QLabel;
class MobileAppBar;
class QVBoxLayout;

namespace authform {

// The form page: `bar` on top of a light grey body that scrolls, 36 px from the sides and
// 20 px from top and bottom; returns the body's column to fill.
QVBoxLayout *formPage(QWidget *page, MobileAppBar *bar);
// A white field of these forms (14 px above and below the text).
MobileTextField *field(const QPixmap &icon, const QString &hint, bool obscured, QWidget *parent);
// The grey prefix icon of a field.
QColor iconGrey();
QLabel *sectionTitle(const QString &text, const QColor &colour, QWidget *parent);

// After a successful sign-in from `page`: fills the friend, then the group store. False
// when the page left meanwhile (nothing more may happen then).
QCoro::Task<bool> preloadAfterSignIn(QPointer<QWidget> page);

} // namespace authform
