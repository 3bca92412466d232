/*
 * Shows a message's full text in a read-only view under an app bar whose button copies it. The
 * constructor builds everything: the text goes into m_view once, and both the copy button and the
 * link handler work from that view, so the page keeps no copy of the string itself.
 */
#include "features/chat/full_text_page.h"

#include "features/chat/message_list.h"
#include "features_desktop/chat/text_tokenizer.h"
#include "utils/logged_task.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/full_text_view.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/pixel_font.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace mobile {

FullTextPage::FullTextPage(const QString &text, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FullTextPage"));
    auto *bar = new MobileAppBar(QStringLiteral("全文"));
    m_copy = new QPushButton(QStringLiteral("复制"), bar);
    m_copy->setObjectName(QStringLiteral("fullTextCopy"));
    m_copy->setCursor(Qt::PointingHandCursor);
    // Without focus the button leaves the view's selection and keyboard focus alone when it is
    // tapped.
    m_copy->setFocusPolicy(Qt::NoFocus);
    m_copy->setFont(pixelFont(16));
    m_copy->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:#07C160;padding:0 12px;}"
                                         "QPushButton:pressed{color:#06AD56;}"));
    bar->addAction(m_copy);
    QVBoxLayout *col = mobilepage::column(this, Qt::white, bar);

    // The links of the bubble: web addresses only.
    m_view = new FullTextView(TextTokenizer::Mode::LinksOnly, true, this);
    m_view->setObjectName(QStringLiteral("fullTextView"));
    m_view->setFont(pixelFont(16));
    m_view->document()->setDocumentMargin(16);
    m_view->setStyleSheet(QStringLiteral("QPlainTextEdit{background:white;color:#1F1F1F;border:none;}"));
    styleThinScrollBar(m_view, Qt::white);
    col->addWidget(m_view, 1);
    // Filled only after font, margin and style are set, so the text is laid out once with its
    // final look.
    m_view->showText(text);

    connect(m_copy, &QPushButton::clicked, this, [this] {
        // fullText() is asked instead of the selection, so a partly selected text is still copied
        // whole.
        QApplication::clipboard()->setText(m_view->fullText());
        TopToast::show(this, QStringLiteral("已复制"));
    });
    // The slot cannot wait for the question to the user, so the task runs detached, with its label
    // for the log.
    connect(m_view, &FullTextView::linkActivated, this,
            [this](const QString &t) { detachedLogged(openLinkAfterAsking(this, TextTokenizer::linkFor(t)), "full text link"); });
}

} // namespace mobile
