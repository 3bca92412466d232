#include "widgets/field_paste.h"

#include "core/app/app_profile.h"
#include "platform/clipboard_reader.h"
#include "utils/graphemes.h"
#include "utils/logged_task.h"
#include "widgets/grapheme_limit.h"
#include "widgets/long_text_edit.h"
#include "widgets/outside_drop.h"
#include "widgets/top_toast.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextEdit>

#include <algorithm>

namespace fieldpaste {

int lineBound(const QLineEdit *line)
{
    bool own = false;
    const int limit = line->property(kLimitProperty).toInt(&own);
    return own && limit > 0 ? std::min(limit, kLineBound) : kLineBound;
}

namespace {

using clipboardreader::Source;

bool isTextEdit(const QObject *o) { return qobject_cast<const QTextEdit *>(o) || qobject_cast<const QPlainTextEdit *>(o); }

// The field an event to `watched` is meant for: the field itself, or the viewport of a text
// edit (its mouse events and mouse menus go there). Null for anything else.
QWidget *fieldOf(QObject *watched)
{
    if (!watched->isWidgetType())
        return nullptr;
    auto *w = static_cast<QWidget *>(watched);
    if (qobject_cast<QLineEdit *>(w) || isTextEdit(w))
        return w;
    auto *area = qobject_cast<QAbstractScrollArea *>(w->parentWidget());
    return area && area->viewport() == w && isTextEdit(area) ? area : nullptr;
}

bool takesText(const QWidget *field)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(field))
        return !line->isReadOnly();
    if (const auto *edit = qobject_cast<const QTextEdit *>(field))
        return edit->textInteractionFlags() & Qt::TextEditable;
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(field))
        return plain->textInteractionFlags() & Qt::TextEditable;
    return false;
}

// What of `text` fits into `line` in place of its selection, within the line's bound; a cut
// is said once.
QString fitting(QLineEdit *line, const QString &text)
{
    const int bound = lineBound(line);
    QString kept = line->text();
    if (line->hasSelectedText())
        kept.remove(line->selectionStart(), line->selectedText().size());
    const qsizetype room = std::max<qsizetype>(0, bound - graphemes::count(kept));
    const QString fits = graphemelimit::fitted(text, int(std::min<qsizetype>(room, bound)));
    if (fits.size() < text.size())
        TopToast::show(line, QStringLiteral("最多%1个字，超出的部分已截断").arg(bound));
    return fits;
}

// Where the text goes as Qt's own paste puts it (a rich text edit takes it as plain text).
void insert(QWidget *field, const QString &text)
{
    if (auto *line = qobject_cast<QLineEdit *>(field)) {
        line->insert(fitting(line, text));
    } else if (auto *edit = qobject_cast<QTextEdit *>(field)) {
        edit->insertPlainText(text);
        edit->ensureCursorVisible();
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(field)) {
        plain->insertPlainText(text);
        plain->ensureCursorVisible();
    }
}

QCoro::Task<void> pasteInto(QPointer<QWidget> field, Source source)
{
    auto read = clipboardreader::read(clipboardreader::Text, source);
    const clipboardreader::Content clip = co_await std::move(read);
    if (!field)
        co_return;
    if (!clip.answered) {
        TopToast::show(field, clipboardreader::noAnswerText());
        co_return;
    }
    if (!clip.text.isEmpty() && takesText(field))
        insert(field, clip.text);
}

void paste(QWidget *field, Source source)
{
    if (auto *longEdit = qobject_cast<LongTextEdit *>(field))
        longEdit->requestPaste(source, source == Source::Selection); // its own route: a chat input takes pictures too
    else
        detachedLogged(pasteInto(field, source), "paste");
}

class Filter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            return onKey(watched, static_cast<QKeyEvent *>(event));
        case QEvent::MouseButtonRelease:
            return onRelease(watched, static_cast<QMouseEvent *>(event));
        case QEvent::ContextMenu:
            return onMenu(watched, static_cast<QContextMenuEvent *>(event));
        case QEvent::DragEnter:
        case QEvent::DragMove:
            return onDragOver(watched, static_cast<QDragMoveEvent *>(event));
        case QEvent::Drop:
            return onDrop(watched, static_cast<QDropEvent *>(event));
        default:
            return false;
        }
    }

private:
    // A field of ours to take the event from; LongTextEdit reads through the reader itself.
    static QWidget *ours(QObject *watched)
    {
        QWidget *field = fieldOf(watched);
        return field && !qobject_cast<LongTextEdit *>(field) && takesText(field) ? field : nullptr;
    }

    static bool onKey(QObject *watched, QKeyEvent *event)
    {
        if (!event->matches(QKeySequence::Paste))
            return false;
        QWidget *field = ours(watched);
        if (field != watched) // the keys go to the field, never to its viewport
            return false;
        event->accept();
        paste(field, Source::Clipboard);
        return true;
    }

    // The middle button pastes X11's selection where it was pressed.
    static bool onRelease(QObject *watched, QMouseEvent *event)
    {
        if (event->button() != Qt::MiddleButton || !QGuiApplication::clipboard()->supportsSelection())
            return false;
        QWidget *field = ours(watched);
        if (!field)
            return false;
        if (auto *line = qobject_cast<QLineEdit *>(field)) {
            line->deselect(); // the press put the cursor there
        } else if (auto *edit = qobject_cast<QTextEdit *>(field)) {
            edit->setTextCursor(edit->cursorForPosition(event->position().toPoint()));
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(field)) {
            plain->setTextCursor(plain->cursorForPosition(event->position().toPoint()));
        }
        event->accept();
        paste(field, Source::Selection);
        return true;
    }

    // A text edit judges a passing drag by reading its text (Qt's canInsertFromMimeData): the
    // source of another program's drag was asked on every move. Its announced formats decide.
    static bool onDragOver(QObject *watched, QDragMoveEvent *event)
    {
        QWidget *field = ours(watched);
        if (!field || !isTextEdit(field) || event->source() || !event->mimeData()->hasText())
            return false;
        event->acceptProposedAction();
        return true;
    }

    // Text dropped from elsewhere goes in as a paste does (a line up to its bound), taken from
    // what the drop gate read ahead: neither this filter nor Qt's own drop asks another
    // program's source again. A drag inside the field itself (a move) stays Qt's.
    static bool onDrop(QObject *watched, QDropEvent *event)
    {
        QWidget *field = ours(watched);
        if (!field || event->source() == field || event->source() == watched || !event->mimeData()->hasText())
            return false;
        const QPoint at = event->position().toPoint();
        if (auto *line = qobject_cast<QLineEdit *>(field)) {
            if (line != watched)
                return false;
            line->deselect();
            line->setCursorPosition(line->cursorPositionAt(at));
        } else if (auto *edit = qobject_cast<QTextEdit *>(field)) {
            edit->setTextCursor(edit->cursorForPosition(at));
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(field)) {
            plain->setTextCursor(plain->cursorForPosition(at));
        }
        insert(field, outsidedrop::text(event->mimeData()));
        event->setDropAction(Qt::CopyAction);
        event->accept();
        field->setFocus(Qt::MouseFocusReason);
        return true;
    }

    // Every field's menu is ours: it reads the clipboard only when 粘贴 is chosen. On the
    // phone a field that takes no text gets it too, so that no field there shows Qt's
    // desktop menu.
    static bool onMenu(QObject *watched, QContextMenuEvent *event)
    {
        // A phone's scroll bar has no menu (Qt's desktop one runs an event loop of its own).
        if (AppProfile::isMobile() && qobject_cast<QScrollBar *>(watched)) {
            event->accept();
            return true;
        }
        QWidget *field = ours(watched);
        if (!field && AppProfile::isMobile()) {
            field = fieldOf(watched);
            if (qobject_cast<LongTextEdit *>(field))
                field = nullptr;
        }
        if (!field || field->contextMenuPolicy() != Qt::DefaultContextMenu)
            return false;
        event->accept();
        showEditMenu(field, event->globalPos());
        return true;
    }
};

} // namespace

void install()
{
    static QPointer<Filter> filter;
    if (filter || !qApp)
        return;
    filter = new Filter(qApp);
    qApp->installEventFilter(filter);
}

namespace {

// Qt's texts name an access key ("撤消(&U)"): a phone has no keyboard to use it with.
QString withoutAccessKey(QString text)
{
    static const QRegularExpression key(QStringLiteral("\\(&[^)]\\)"));
    return text.remove(key).remove(u'&');
}

} // namespace

QMenu *editMenu(QWidget *field)
{
    auto *line = qobject_cast<QLineEdit *>(field);
    auto *edit = qobject_cast<QTextEdit *>(field);
    auto *plain = qobject_cast<QPlainTextEdit *>(field);
    const char *context = line ? "QLineEdit" : "QWidgetTextControl";
    const auto tr = [context](const char *text) { return QCoreApplication::translate(context, text); };
    const QTextDocument *document = edit ? edit->document() : plain ? plain->document() : nullptr;
    const bool editable = takesText(field);
    const bool selected = line ? line->hasSelectedText() : edit ? edit->textCursor().hasSelection()
                                                                : plain && plain->textCursor().hasSelection();
    const bool hidden = line && line->echoMode() != QLineEdit::Normal; // a password is never copied
    const bool empty = line ? line->text().isEmpty() : !document || document->isEmpty();
    const bool canUndo = line ? line->isUndoAvailable() : document && document->isUndoAvailable();
    const bool canRedo = line ? line->isRedoAvailable() : document && document->isRedoAvailable();
    const auto *longEdit = qobject_cast<LongTextEdit *>(field);

    auto *menu = new QMenu(field);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The phone's menu names no keys: neither access keys nor a desktop's shortcuts.
    const bool phone = AppProfile::isMobile();
    // The menu is the field's child: while an action can run, the field is there.
    const auto add = [menu, phone](const QString &text, QKeySequence::StandardKey key, bool enabled, auto slot) {
        QAction *a = menu->addAction(phone ? withoutAccessKey(text) : text);
        if (!phone)
            a->setShortcut(key);
        a->setEnabled(enabled);
        QObject::connect(a, &QAction::triggered, menu, slot);
    };
    const auto invoke = [field](const char *slot) { return [field, slot] { QMetaObject::invokeMethod(field, slot); }; };
    if (editable) {
        add(tr("&Undo"), QKeySequence::Undo, canUndo, invoke("undo"));
        add(tr("&Redo"), QKeySequence::Redo, canRedo, invoke("redo"));
        menu->addSeparator();
        add(tr("Cu&t"), QKeySequence::Cut, selected && !hidden, invoke("cut"));
    }
    add(tr("&Copy"), QKeySequence::Copy, selected && !hidden, invoke("copy"));
    if (editable) {
        add(tr("&Paste"), QKeySequence::Paste, !longEdit || !longEdit->isBusy(),
            [field] { paste(field, Source::Clipboard); });
        add(tr("Delete"), QKeySequence::UnknownKey, selected, [line, edit, plain] {
            if (line)
                line->del();
            else if (edit)
                edit->textCursor().removeSelectedText();
            else
                plain->textCursor().removeSelectedText();
        });
    }
    menu->addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, !empty, invoke("selectAll"));
    return menu;
}

void showEditMenu(QWidget *field, QPoint globalPos)
{
    QMenu *menu = editMenu(field);
    if (AppProfile::isMobile()) {
        // Within the phone's window, which is narrower than the screen Qt keeps menus on.
        const QWidget *window = field->window();
        const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
        menu->ensurePolished(); // its size is known once its style is
        const QSize size = menu->sizeHint();
        globalPos.setX(std::clamp(globalPos.x(), inside.left(), std::max(inside.left(), inside.right() + 1 - size.width())));
        globalPos.setY(std::clamp(globalPos.y(), inside.top(), std::max(inside.top(), inside.bottom() + 1 - size.height())));
    }
    menu->popup(globalPos);
}

} // namespace fieldpaste
