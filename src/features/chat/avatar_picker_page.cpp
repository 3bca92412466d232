#include "features/chat/avatar_picker_page.h"

#include "platform/ui/open_file_dialog.h"
#include "widgets/app_navigator.h"
#include "widgets/mobile_app_bar.h"

#include <QPointer>
#include <QTimer>

AvatarPickerPage::AvatarPickerPage(const QString &title, QWidget *parent)
    : PlaceholderPage(title, true, QStringLiteral("请选择一张图片"), parent)
{
    setObjectName(QStringLiteral("AvatarPickerPage"));
}

void AvatarPickerPage::showEvent(QShowEvent *e)
{
    PlaceholderPage::showEvent(e);
    if (m_asked)
        return;
    m_asked = true;
    // After the page is on screen, so the dialog opens over it.
    QTimer::singleShot(0, this, [this] { pick(); });
}

QCoro::Task<void> AvatarPickerPage::pick()
{
    QPointer<AvatarPickerPage> self(this);
    auto ask = OpenFileDialog::instance().getOpenPath(this, appBar()->title(), OpenFileDialog::imageFilter());
    const QString path = co_await std::move(ask);
    if (!AppNavigator::isOpen(self))
        co_return;
    AppNavigator *nav = AppNavigator::of(this);
    nav->popPage(this, path.isEmpty() ? QVariant() : QVariant(path));
}
