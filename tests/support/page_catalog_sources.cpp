// What the program is built of, and what a walk has shown: the half of the catalogue that
// finds what nobody wrote into it.
#include "page_catalog.h"

#include "widgets/app_navigator.h"
#include "widgets/bottom_sheet.h"
#include "widgets/desktop_popup.h"
#include "widgets/dialog_overlay.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QLayout>
#include <QProcess>
#include <QRegularExpression>
#include <cxxabi.h>
#include <link.h>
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
        {QStringLiteral("PressLayer"), QStringLiteral("held only while a finger is on the hold-to-talk button: no text")},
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
        {QStringLiteral("MainWindow"), QStringLiteral("the program's window, outside the navigator it holds")},
    };
}

namespace {

// The demangled name of a symbol, or empty.
QString demangled(const QByteArray &symbol)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(symbol.constData(), nullptr, nullptr, &status),
                                                 std::free);
    return status == 0 ? QString::fromLatin1(name.get()) : QString();
}

// The class name without its namespace ("(anonymous namespace)::Row" is "Row").
QString lastComponent(const QString &qualified)
{
    return qualified.mid(qualified.lastIndexOf(u':') + 1);
}

// The typeinfo symbols a binary defines, name to address in the file (local ones too: a class
// of an unnamed namespace is a class of the program all the same).
QMultiHash<QByteArray, quintptr> typeinfoSymbols(const QString &binary)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("--defined-only"), binary});
    QMultiHash<QByteArray, quintptr> out;
    if (!nm.waitForFinished(120000) || nm.exitCode() != 0)
        return out;
    const QByteArray all = nm.readAllStandardOutput();
    for (const QByteArray &line : all.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 3 && parts[2].startsWith("_ZTI"))
            out.insert(parts[2], parts[0].toULongLong(nullptr, 16));
    }
    return out;
}

// The objects of this process that hold the program's code, file to load address: this test
// program and, when the program's libraries are shared, those libraries.
QHash<QString, quintptr> loadedCode()
{
    QHash<QString, quintptr> out;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto &found = *static_cast<QHash<QString, quintptr> *>(data);
            const QString file = QString::fromLocal8Bit(info->dlpi_name);
            if (found.isEmpty()) // the first is the program itself, named by nobody
                found.insert(QCoreApplication::applicationFilePath(), info->dlpi_addr);
            else if (QFileInfo(file).fileName().startsWith(QLatin1String("libjixun_")))
                found.insert(QFileInfo(file).canonicalFilePath(), info->dlpi_addr);
            return 0;
        },
        &out);
    return out;
}

// The program's binary and those of its own shared libraries it needs.
QStringList programFiles(const QHash<QString, quintptr> &loaded)
{
    const QString program = testsupport::builtProgram(QStringLiteral("src/jixun"));
    QStringList out{program};
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), program});
    if (!readelf.waitForFinished(120000))
        return out;
    static const QRegularExpression needed(QStringLiteral("\\(NEEDED\\).*\\[(libjixun_[^\\]]+)\\]"));
    for (auto m = needed.globalMatch(QString::fromLocal8Bit(readelf.readAllStandardOutput())); m.hasNext();) {
        const QString name = m.next().captured(1);
        for (auto it = loaded.keyBegin(); it != loaded.keyEnd(); ++it)
            if (QFileInfo(*it).fileName() == name)
                out << *it;
    }
    return out;
}

// The base of `type` through which it is a widget (itself when it is QWidget), or null.
const std::type_info *widgetBase(const std::type_info *type, int depth = 0)
{
    if (*type == typeid(QWidget))
        return type;
    if (depth > 32)
        return nullptr;
    if (const auto *single = dynamic_cast<const abi::__si_class_type_info *>(type))
        return widgetBase(single->__base_type, depth + 1) ? single->__base_type : nullptr;
    if (const auto *several = dynamic_cast<const abi::__vmi_class_type_info *>(type))
        for (unsigned i = 0; i < several->__base_count; ++i)
            if (widgetBase(several->__base_info[i].__base_type, depth + 1))
                return several->__base_info[i].__base_type;
    return nullptr;
}

} // namespace

QHash<QString, QString> widgetClasses()
{
    // The classes the program is built of are those its binary holds a type description of;
    // whether one is a widget, and through which base, is read from that description in this
    // test program, which links the whole of the program's libraries.
    const QHash<QString, quintptr> loaded = loadedCode();
    QMultiHash<QByteArray, quintptr> program;
    for (const QString &file : programFiles(loaded))
        program.unite(typeinfoSymbols(file));
    QHash<QByteArray, quintptr> here; // where each type description is in this process
    for (auto it = loaded.cbegin(); it != loaded.cend(); ++it) {
        const QMultiHash<QByteArray, quintptr> symbols = typeinfoSymbols(it.key());
        for (auto s = symbols.cbegin(); s != symbols.cend(); ++s)
            here.insert(s.key(), it.value() + s.value());
    }
    QHash<QString, QString> out;
    for (auto it = program.keyBegin(); it != program.keyEnd(); ++it) {
        const quintptr at = here.value(*it);
        if (at == 0)
            continue;
        const auto *type = reinterpret_cast<const std::type_info *>(at);
        const std::type_info *base = widgetBase(type);
        if (!base || base == type)
            continue;
        const QString name = lastComponent(demangled(*it).remove(QStringLiteral("typeinfo for ")));
        if (!name.isEmpty() && !name.contains(u'<'))
            out.insert(name, lastComponent(demangled(base->name())));
    }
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
