// What the sources declare, and what a walk has shown: the half of the catalogue that finds
// what nobody wrote into it.
#include "page_catalog.h"

#include "widgets/app_navigator.h"
#include "widgets/bottom_sheet.h"
#include "widgets/desktop_popup.h"
#include "widgets/dialog_overlay.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QLayout>
#include <QRegularExpression>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace pagecatalog {

QList<QPair<QString, QString>> notWalked()
{
    return {
        {QStringLiteral("CameraCapturePage"), QStringLiteral("needs a camera")},
        {QStringLiteral("ScanQRCodePage"), QStringLiteral("needs a camera")},
        {QStringLiteral("MediaPickerPage"), QStringLiteral("shows the device's photo library")},
        {QStringLiteral("PreviewPage"), QStringLiteral("shows the device's photo library")},
        {QStringLiteral("AvatarPickerPage"), QStringLiteral("shows the device's photo library")},
        {QStringLiteral("VoiceCallPage"), QStringLiteral("shown only during a call")},
        {QStringLiteral("IncomingVoiceCallPage"), QStringLiteral("shown only during a call")},
        {QStringLiteral("ScanLoginPage"), QStringLiteral("before sign-in: shows only the server's sign-in code")},
        {QStringLiteral("ShutterButton"), QStringLiteral("part of a page that needs a camera")},
        {QStringLiteral("ScanAction"), QStringLiteral("part of a page that needs a camera")},
        {QStringLiteral("BottomBar"), QStringLiteral("part of a page that shows the device's photo library")},
        {QStringLiteral("PhotoGridView"), QStringLiteral("part of a page that shows the device's photo library")},
        {QStringLiteral("SelectBadge"), QStringLiteral("part of a page that shows the device's photo library")},
        {QStringLiteral("ShadeBar"), QStringLiteral("part of a page that shows the device's photo library")},
        {QStringLiteral("SelectionMark"), QStringLiteral("part of the pages that show the device's photo library")},
        {QStringLiteral("StripAvatar"),
         QStringLiteral("a ticked friend's face in the new group page: the walk ticks nobody (the names it shows are "
                        "the list's)")},
        {QStringLiteral("CallPageBase"), QStringLiteral("the call pages' base: shown only during a call")},
        {QStringLiteral("CallControl"), QStringLiteral("shown only during a call")},
        {QStringLiteral("CallMiniBubble"), QStringLiteral("shown only during a call")},
        {QStringLiteral("VoiceRecordView"), QStringLiteral("shown only while the microphone records")},
        {QStringLiteral("VolumeBars"), QStringLiteral("shown only while the microphone records")},
        {QStringLiteral("RecordingHud"), QStringLiteral("shown only while the microphone records")},
        {QStringLiteral("HudLayer"), QStringLiteral("shown only while the microphone records")},
        {QStringLiteral("VideoFullPlayer"), QStringLiteral("plays a video with the media player")},
        {QStringLiteral("VideoPopupPc"), QStringLiteral("plays a video with the media player")},
        {QStringLiteral("MpvVideoView"), QStringLiteral("plays a video with the media player")},
        {QStringLiteral("MpvVideoSurface"), QStringLiteral("plays a video with the media player")},
        {QStringLiteral("VideoSeekBar"), QStringLiteral("plays a video with the media player")},
        {QStringLiteral("SaveSheet"), QStringLiteral("the picture viewer's own menu (a long press): no text from outside")},
        {QStringLiteral("SharedElementFlight"),
         QStringLiteral("a picture flying between two layers for a moment: no text")},
        {QStringLiteral("DesktopTitleBar"), QStringLiteral("the frame of the program's window, outside the navigator")},
        {QStringLiteral("PlaceholderPage"), QStringLiteral("no layer uses it")},
        {QStringLiteral("ToastPill"), QStringLiteral("a toast: gone after a second, before a walk measures it")},
    };
}

QHash<QString, QString> widgetClasses()
{
    // Qt's widget classes the program derives from.
    static const QSet<QString> qtWidgets{QStringLiteral("QWidget"),         QStringLiteral("QAbstractButton"),
                                         QStringLiteral("QPushButton"),     QStringLiteral("QToolButton"),
                                         QStringLiteral("QLabel"),          QStringLiteral("QFrame"),
                                         QStringLiteral("QAbstractScrollArea"), QStringLiteral("QScrollArea"),
                                         QStringLiteral("QPlainTextEdit"),  QStringLiteral("QTextEdit"),
                                         QStringLiteral("QLineEdit"),       QStringLiteral("QDialog"),
                                         QStringLiteral("QMenu"),           QStringLiteral("QListView"),
                                         QStringLiteral("QStackedWidget"),  QStringLiteral("QProgressBar")};
    // "class Name [final] : public Base": the first base decides.
    static const QRegularExpression declared(
        QStringLiteral(R"(\bclass\s+([A-Z]\w*)\s*(?:final\s*)?:\s*(?:public|protected|private)?\s*(?:\w+::)*(\w+))"));
    const QString src = QStringLiteral(JIXUN_FIXTURE_DIR "/../../../src");
    QHash<QString, QString> baseOf;
    QSet<QString> inLayerFolders;
    for (const char *dir : {"features", "features_desktop", "widgets"}) {
        QDirIterator it(src + u'/' + QLatin1String(dir), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = declared.globalMatch(text); m.hasNext();) {
                const auto match = m.next();
                baseOf.insert(match.captured(1), match.captured(2));
                inLayerFolders.insert(match.captured(1));
            }
        }
    }
    const auto isWidget = [&](QString name) {
        for (int depth = 0; depth < 16; ++depth) {
            if (qtWidgets.contains(name))
                return true;
            const auto it = baseOf.constFind(name);
            if (it == baseOf.constEnd())
                return false;
            name = *it;
        }
        return false;
    };
    QHash<QString, QString> out;
    for (const QString &name : inLayerFolders)
        if (isWidget(name))
            out.insert(name, baseOf.value(name));
    return out;
}

QString classOf(const QWidget *widget)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(typeid(*widget).name(), nullptr, nullptr, &status),
                                                 std::free);
    const QString full = status == 0 ? QString::fromLatin1(name.get()) : QString::fromLatin1(typeid(*widget).name());
    return full.mid(full.lastIndexOf(u':') + 1);
}

QSet<QString> classesIn(const QWidget *root)
{
    QSet<QString> out{classOf(root)};
    for (const QWidget *w : root->findChildren<QWidget *>())
        out.insert(classOf(w));
    return out;
}

Shown shownOn(const AppNavigator *nav)
{
    return {nav->pages(), nav->overlays()};
}

QWidget *openedSince(const AppNavigator *nav, const Shown &before)
{
    const QList<QWidget *> overlays = nav->overlays();
    for (auto it = overlays.crbegin(); it != overlays.crend(); ++it) {
        const QString name = (*it)->objectName();
        if (!before.overlays.contains(*it) && name != QLatin1String("TopToast") && name != QLatin1String("SnackBar"))
            return *it;
    }
    // A toast alone is a layer too.
    for (auto it = overlays.crbegin(); it != overlays.crend(); ++it)
        if (!before.overlays.contains(*it))
            return *it;
    QWidget *top = nav->currentPage();
    return before.pages.contains(top) ? nullptr : top;
}

QWidget *contentOf(QWidget *layer)
{
    if (auto *popup = qobject_cast<DesktopPopup *>(layer))
        return popup->body();
    if (auto *sheet = qobject_cast<BottomSheet *>(layer))
        return sheet->content();
    // A dialog whose card holds one widget shows that widget (a popup dialog's content).
    if (auto *dialog = qobject_cast<DialogOverlay *>(layer))
        if (QLayout *lay = dialog->card()->layout(); lay && lay->count() == 1 && lay->itemAt(0)->widget())
            return lay->itemAt(0)->widget();
    return layer;
}

} // namespace pagecatalog
