/*
 * Builds a read-only text view and a copy button, hands both to a popup frame and waits until the
 * popup closes. The connections are made before it shows: a clicked link goes through the confirm
 * dialog, while a number or the whole text goes to the clipboard with a toast. With no navigator
 * for the context nothing is shown.
 */
#include "features_desktop/chat/full_text_popup.h"

#include "features_desktop/chat/link_confirm_dialog.h"
#include "features_desktop/chat/text_tokenizer.h"
#include "utils/logged_task.h"
#include "widgets/app_navigator.h"
#include "widgets/desktop_popup.h"
#include "widgets/full_text_view.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/top_toast.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QPushButton>

namespace fulltextpopup {


QCoro::Task<void> show(QWidget *context, QString text)
{
    auto *view = new FullTextView(TextTokenizer::Mode::Message);
    view->setObjectName(QStringLiteral("fullTextView"));
    QFont f = view->font();
    f.setPixelSize(14);
    view->setFont(f);
    view->document()->setDocumentMargin(20);
    view->setStyleSheet(QStringLiteral("QPlainTextEdit{background:white;color:#1A1A1A;border:none;}"));
    styleThinScrollBar(view);
    view->showText(text);
    // Started detached, since the slot cannot wait for the dialog. The view is also the dialog's
    // context, which askAndOpen() holds by a guarded pointer.
    QObject::connect(view, &FullTextView::linkActivated, view,
                     [view](const QString &t) { detachedLogged(LinkConfirmDialog::askAndOpen(view, t), "full text link"); });
    QObject::connect(view, &FullTextView::numberActivated, view, [view](const QString &number) {
        QApplication::clipboard()->setText(number);
        TopToast::show(view, QStringLiteral("已复制"));
    });

    auto *copy = new QPushButton(QStringLiteral("复制全文"));
    copy->setObjectName(QStringLiteral("fullTextCopy"));
    copy->setCursor(Qt::PointingHandCursor);
    copy->setFocusPolicy(Qt::NoFocus);
    copy->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:#3390EC;font-size:13px;"
                                       "padding:6px 10px;border-radius:6px;}QPushButton:hover{background:#F2F2F2;}"));
    // The text is read from the view at the click. With the view as the connection's context, a
    // click does nothing once the view is gone.
    QObject::connect(copy, &QPushButton::clicked, view, [view] {
        QApplication::clipboard()->setText(view->fullText());
        TopToast::show(view, QStringLiteral("已复制"));
    });

    DesktopPopupOptions opts;
    opts.minWidth = 480;
    opts.maxWidth = 760;
    opts.widthFactor = 0.6;
    opts.maxHeight = 900;
    // The text scrolls above the panel's rounded bottom edge, never under it.
    opts.padding = QMargins(0, 0, 0, 12);
    opts.trailing = copy;
    AppNavigator *nav = AppNavigator::of(context);
    if (!nav) {
        // Neither widget has a parent yet, so on this way out nothing else would free them.
        delete view;
        delete copy;
        co_return;
    }
    // The keys scroll the text as soon as it shows; closed, they go back where they were.
    auto *popup = new DesktopPopup(view, kTitle, opts);
    popup->setInitialFocus(view);
    co_await nav->showModal(popup);
}

} // namespace fulltextpopup
