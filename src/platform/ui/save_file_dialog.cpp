#include "platform/ui/save_file_dialog.h"

#include "platform/ui/file_dialog_run.h"
#include "widgets/app_navigator.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <memory>

namespace {
SaveFileDialog *g_override = nullptr;
}

SaveFileDialog &SaveFileDialog::instance()
{
    static SaveFileDialog system;
    return g_override ? *g_override : system;
}

void SaveFileDialog::setInstance(SaveFileDialog *dialog) { g_override = dialog; }

QCoro::Task<QString> SaveFileDialog::getSavePath(QWidget *parent, QString title, QString proposedName, QString suffix)
{
    const QString dir = fileDialogFolder(QStandardPaths::PicturesLocation);
    auto *dlg = new QFileDialog(parent, title, QDir(dir).filePath(proposedName),
                                suffix.toUpper() + QStringLiteral(" (*.") + suffix + u')');
    dlg->setAcceptMode(QFileDialog::AcceptSave);
    dlg->setDefaultSuffix(suffix);
    co_return co_await runFileDialog(dlg);
}

namespace {
QString &lastFolder()
{
    static QString folder;
    return folder;
}
} // namespace

QString fileDialogFolder(QStandardPaths::StandardLocation preferred)
{
    // Never wherever the program happened to be started; a folder not made yet is passed by.
    const QStandardPaths::StandardLocation other =
        preferred == QStandardPaths::PicturesLocation ? QStandardPaths::DownloadLocation : QStandardPaths::PicturesLocation;
    for (const QString &dir : {lastFolder(), QStandardPaths::writableLocation(preferred), QStandardPaths::writableLocation(other)})
        if (!dir.isEmpty() && QFileInfo(dir).isDir())
            return dir;
    return QDir::homePath();
}

namespace {

// Qt's file model writes sizes and dates in the system's locale ("6.20 MiB", "18 Dec 2026"),
// which is English or C on many a desktop; the dialog shows them in the program's own.
class LocalFormats : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    static constexpr int kSizeColumn = 1;
    static constexpr int kDateColumn = 3;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != kSizeColumn && index.column() != kDateColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QLocale locale;
        if (index.column() == kDateColumn)
            return locale.toString(files->lastModified(source), QLocale::ShortFormat);
        // A folder has no size, as in Qt's own column; files in KB and MB, as people write them.
        return files->isDir(source) ? QString()
                                    : locale.formattedDataSize(files->size(source), 1, QLocale::DataSizeTraditionalFormat);
    }
};

// Qt's own dialog sizes its detail columns for short English texts, so a Chinese date or
// type is cut. Whenever the folder's rows come or change (in batches, as they are read), the
// columns widen to what they show (never narrower than the user made them), and the dialog
// widens to show them all, as far as the screen allows.
void fitDetailColumns(QFileDialog *dialog)
{
    auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    QAbstractItemModel *model = tree ? tree->model() : nullptr;
    if (!model)
        return;
    auto *pending = new QTimer(tree);
    pending->setSingleShot(true);
    pending->setInterval(30);
    QObject::connect(pending, &QTimer::timeout, tree, [dialog, tree] {
        QHeaderView *header = tree->header();
        int needed = 0;
        for (int c = 0; c < header->count(); ++c) {
            if (c > 0) {
                const int fit = qMax(static_cast<const QAbstractItemView *>(tree)->sizeHintForColumn(c), header->sectionSizeHint(c));
                if (header->sectionSize(c) < fit)
                    header->resizeSection(c, fit);
            }
            if (!header->isSectionHidden(c))
                needed += header->sectionSize(c);
        }
        const int missing = needed - tree->viewport()->width();
        if (missing <= 0)
            return;
        const QScreen *screen = dialog->screen();
        const int room = screen ? screen->availableGeometry().width() : dialog->width() + missing;
        dialog->resize(qMin(dialog->width() + missing, room), dialog->height());
    });
    const auto later = [pending] { pending->start(); };
    QObject::connect(model, &QAbstractItemModel::rowsInserted, pending, later);
    QObject::connect(model, &QAbstractItemModel::dataChanged, pending, later);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, pending, later);
    QObject::connect(model, &QAbstractItemModel::modelReset, pending, later);
}

} // namespace

QCoro::Task<QString> runFileDialog(QFileDialog *dialog)
{
    const QStringList paths = co_await runFileDialogPaths(dialog);
    co_return paths.value(0);
}

QCoro::Task<QStringList> runFileDialogPaths(QFileDialog *dialog)
{
    // Waited on through a relay of our own: an awaiter connected to the dialog itself would
    // never hear its answer when the dialog is deleted before the queued answer arrives
    // (delete-on-close), or when its parent goes first.
    auto relay = std::make_unique<ModalRelay>();
    ModalRelay *r = relay.get();
    auto answered = std::make_shared<bool>(false);
    const auto answer = [r, answered](const QStringList &paths) {
        if (*answered)
            return;
        *answered = true;
        emit r->done(paths);
    };
    QPointer<QFileDialog> dlg(dialog);
    QObject::connect(dialog, &QDialog::finished, r, [dialog, answer](int code) {
        const QStringList chosen = code == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
        if (!chosen.isEmpty()) // the next dialog opens where this one ended
            lastFolder() = QFileInfo(chosen.constFirst()).absolutePath();
        answer(chosen);
    });
    QObject::connect(dialog, &QObject::destroyed, r, [answer] { answer(QStringList()); });
    auto wait = qCoro(r, &ModalRelay::done);
    dialog->setProxyModel(new LocalFormats(dialog));
    fitDetailColumns(dialog);
    dialog->open();
    const QVariant paths = co_await std::move(wait);
    if (dlg)
        dlg->deleteLater();
    co_return paths.toStringList();
}
