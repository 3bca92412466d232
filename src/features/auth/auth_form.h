#pragma once
// Pieces shared by the registration and reset pages.
#include "widgets/mobile_text_field.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <functional>

class QLabel;
class MobileAppBar;
class SmsCodeButton;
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

// The phone field, 14 px, then the code field beside the send button (10 px apart), added to
// `col` for a form whose codes are asked for `scene` and whose phones follow `phoneRule`.
struct PhoneAndCode {
    MobileTextField *phone;
    MobileTextField *code;
    SmsCodeButton *send;
};
PhoneAndCode phoneAndCode(QVBoxLayout *col, const QString &codeHint, const QString &scene,
                          std::function<bool(const QString &)> phoneRule, std::function<void(const QString &)> toast);

// After a successful sign-in from `page`: fills the friend, then the group store. False
// when the page left meanwhile (nothing more may happen then).
QCoro::Task<bool> preloadAfterSignIn(QPointer<QWidget> page);

} // namespace authform
