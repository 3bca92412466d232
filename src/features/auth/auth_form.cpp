#include "features/auth/auth_form.h"

#include "core/store/friend_store.h"
#include "core/store/group_store.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_page.h"
#include "widgets/theme.h"

#include <QLabel>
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

QCoro::Task<bool> preloadAfterSignIn(QPointer<QWidget> page)
{
    co_await FriendStore::instance().preload();
    if (!AppNavigator::isOpen(page))
        co_return false;
    co_await GroupStore::instance().preload();
    co_return AppNavigator::isOpen(page);
}

} // namespace authform
