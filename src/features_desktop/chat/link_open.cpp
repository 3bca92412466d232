#include "features_desktop/chat/link_open.h"

#include "features_desktop/chat/text_tokenizer.h"
#include "platform/system_shell.h"
#include "utils/shown_text.h"
#include "widgets/top_toast.h"

#include <QUrl>

void linkopen::open(QPointer<QWidget> context, const QString &link)
{
    const QString failed = QStringLiteral("打开链接失败：") + showntext::bounded(TextTokenizer::displayLink(link));
    const auto say = [context, failed] {
        if (context)
            TopToast::show(context, failed);
        else
            TopToast::show(failed);
    };
    // The user asked to open it: an address no system could take (a port past 65535) is
    // said as a refusal is, not passed over in silence.
    const QUrl url = TextTokenizer::openableUrl(link);
    if (!url.isValid()) {
        say();
        return;
    }
    SystemShell::current().openUrlChecked(url, say);
}
