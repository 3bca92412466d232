/*
 * Builds the common pieces of the account forms and loads the stores after a sign-in. formPage
 * gives a page its scrolling column, and phoneAndCode appends its rows to such a column, making
 * its inputs with field. Widgets get a Qt parent, which owns them.
 */
#include "features/auth/auth_form.h"

#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "features/auth/sms_code_button.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_icons.h"
#include "widgets/mobile_page.h"
#include "widgets/pc/line_icons.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace authform {

QVBoxLayout *formPage(QWidget *page, MobileAppBar *bar)
{
    QWidget *body = mobilepage::scrollingBody(mobilepage::column(page, Theme::color(Theme::kPageBackground), bar),
                                              Theme::color(Theme::kPageBackground));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(36, 20, 36, 20);
    col->setSpacing(0);
    return col;
}

QColor iconGrey() { return QColor(0x9E, 0x9E, 0x9E); }

MobileTextField *field(const QPixmap &icon, const QString &hint, bool obscured, QWidget *parent)
{
    MobileTextField::Style s;
    s.fill = Qt::white;
    s.verticalPadding = 14;
    s.obscured = obscured;
    return new MobileTextField(icon, hint, s, parent);
}

QLabel *sectionTitle(const QString &text, const QColor &colour, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Plain text keeps Qt from guessing that a title containing tags is rich text.
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(15);
    f.setBold(true);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

PhoneAndCode phoneAndCode(QVBoxLayout *col, const QString &codeHint, const QString &scene,
                          std::function<bool(const QString &)> phoneRule, std::function<void(const QString &)> toast)
{
    // The column must already be installed on a widget, as formPage does, since that widget
    // becomes the parent of the fields and the button.
    QWidget *body = col->parentWidget();
    PhoneAndCode out;
    out.phone = field(lineIcon(LineIcon::Phone, 18, iconGrey()), QStringLiteral("手机号"), false, body);
    out.phone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    col->addWidget(out.phone);
    col->addSpacing(14);
    auto *row = new QHBoxLayout();
    row->setSpacing(10);
    out.code = field(mobileIcon(MobileIcon::Sms, 18, iconGrey()), codeHint, false, body);
    row->addWidget(out.code, 1);
    MobileTextField *phone = out.phone;
    // The lambda copies the field's pointer, not `out`, which is a local that ends with this call.
    // It reads the text when invoked, so the button gets the number as typed by then.
    out.send = new SmsCodeButton({scene, std::move(phoneRule), [phone] { return phone->text(); }, std::move(toast)}, body);
    row->addWidget(out.send);
    col->addLayout(row);
    return out;
}

// Loads friends, then groups, one after the other. The page may be closed during either wait, so
// it is checked after each: closed during the first, the groups are not requested. The QPointer is
// held by value and turns null if the page is destroyed. False tells the caller that the page is
// no longer open.
QCoro::Task<bool> preloadAfterSignIn(QPointer<QWidget> page)
{
    co_await FriendStore::instance().preload();
    if (!AppNavigator::isOpen(page))
        co_return false;
    co_await GroupStore::instance().preload();
    co_return AppNavigator::isOpen(page);
}

} // namespace authform
