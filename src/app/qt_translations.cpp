#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Qt 6 moved some texts of its file dialog into a context of their own
// ("QAbstractFileIconProvider": "Folder", "Drive", "Unknown" in the type column) that its
// Chinese catalogue does not have yet; the same texts are there under "QFileDialog".
class MovedTexts : public QTranslator
{
public:
    MovedTexts(const QTranslator *qt, QObject *parent) : QTranslator(parent), m_qt(qt) {}

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *source, const char *disambiguation, int n) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        return m_qt->translate("QFileDialog", source, disambiguation, n);
    }

private:
    const QTranslator *m_qt;
};

} // namespace

bool installChineseLocale(QCoreApplication *app)
{
    // Whatever the session says (LANG=C on a server, English on a borrowed desktop): a type
    // name reads "Zip 归档文件", never "Zip archive".
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // "qt" is the catalogue that pulls in the modules' own ("qtbase", "qtmultimedia", ...).
    auto *translator = new QTranslator(app);
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(), QStringLiteral("qt"), QStringLiteral("_"), dir)) {
        qWarning().noquote() << "[INIT] 未找到 Qt 中文翻译:" << dir;
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    QCoreApplication::installTranslator(new MovedTexts(translator, app));
    return true;
}
