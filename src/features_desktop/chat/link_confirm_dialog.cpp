/*
 * Asks before a link is opened, and goes on to open it only after a yes. askAndOpen() turns the
 * token into a link, ask() shows the card through the navigator and waits, and linkopen::open()
 * runs afterwards. The buttons and Esc end in finish(), whose value comes back from showModal() as
 * a QVariant that ask() reduces to a bool.
 */
#include "features_desktop/chat/link_confirm_dialog.h"

#include "features_desktop/chat/link_open.h"
#include "features_desktop/chat/text_tokenizer.h"
#include "utils/shown_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

LinkConfirmDialog::LinkConfirmDialog(const QString &link, QWidget *parent)
    : DialogOverlay(QColor(0, 0, 0, 64), parent)
{
    setObjectName(QStringLiteral("LinkConfirmDialog"));
    auto *col = new QVBoxLayout(card());
    col->setContentsMargins(20, 18, 20, 16);
    col->setSpacing(0);

    auto *title = new QLabel(QStringLiteral("打开外部链接"), card());
    title->setStyleSheet(QStringLiteral("font-size:16px; font-weight:600; color:#1A1A1A;"));
    col->addWidget(title);
    col->addSpacing(10);
    auto *line = new QLabel(QStringLiteral("该链接将通过系统浏览器打开："), card());
    line->setStyleSheet(QStringLiteral("font-size:13px; color:#808080;"));
    col->addWidget(line);
    col->addSpacing(8);
    // The address as the user will get it: plain, selectable, wrapped anywhere, with no
    // direction control left to reorder it; a long one cut before it is laid out (it opens
    // whole).
    auto *box = new QLabel(card());
    box->setObjectName(QStringLiteral("linkText"));
    box->setTextFormat(Qt::PlainText);
    // Wrapped, so cut as a block: a one-line cut would drop the direction controls that
    // displayLink shows as what they are.
    box->setText(TextTokenizer::displayLink(showntext::bounded(link, {showntext::kLine.weight, 8})));
    box->setWordWrap(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setStyleSheet(QStringLiteral("QLabel#linkText { font-size:13px; color:#3390EC; background:#F5F5F5;"
                                      " border-radius:8px; padding:8px 10px; }"));
    col->addWidget(box);
    col->addSpacing(16);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("取消"), card());
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { border:none; background:transparent; color:#333333;"
                                           " font-size:13px; padding:7px 14px; border-radius:8px; }"
                                           " QPushButton:hover { background:#F2F2F2; }"));
    m_open = new QPushButton(QStringLiteral("打开"), card());
    m_open->setCursor(Qt::PointingHandCursor);
    m_open->setStyleSheet(QStringLiteral("QPushButton { border:none; background:#3390EC; color:white;"
                                         " font-size:13px; padding:7px 18px; border-radius:8px; }"
                                         " QPushButton:hover { background:#2A7FD4; }"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_open);
    col->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(false); });
    connect(m_open, &QPushButton::clicked, this, [this] { finish(true); });
    // The card is 420 px wide where the window allows it, and otherwise leaves 32 px of the
    // window's width free: a window of 1000 px gives 420, one of 400 px gives 368. The height is
    // worked out from that width, because the wrapped address takes more lines on a narrower card.
    setSizer([this](QSize window) {
        const int w = std::min(CardWidth, window.width() - 32);
        return QSize(w, heightFor(card(), w, window.height() - 32));
    });
}

bool LinkConfirmDialog::onEscape()
{
    finish(false);
    return true;
}

QCoro::Task<bool> LinkConfirmDialog::ask(QWidget *context, QString link)
{
    AppNavigator *nav = AppNavigator::of(context);
    // Without a navigator the question cannot be shown, so the answer is no and the link stays
    // closed.
    if (!nav)
        co_return false;
    auto shown = nav->showModal(new LinkConfirmDialog(link));
    const QVariant r = co_await std::move(shown);
    // An invalid QVariant, which is no answer at all, counts as no.
    co_return r.isValid() && r.toBool();
}

QCoro::Task<void> LinkConfirmDialog::askAndOpen(QPointer<QWidget> context, QString tokenText)
{
    // Worked out once, before the wait, so that the question and the opening use the same link.
    const QString link = TextTokenizer::linkFor(tokenText);
    auto asked = ask(context, link);
    const bool answer = co_await std::move(asked);
    // The context can be destroyed while the question is up; the guarded pointer is null then, and
    // even a yes opens nothing.
    if (!context || !answer)
        co_return;
    linkopen::open(context, link);
}
