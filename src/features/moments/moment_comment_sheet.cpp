/*
 * Asks the user for the text of a comment or reply in a bottom sheet. ask() is the way in: it
 * shows the widget, suspends until the sheet closes and hands back the text, or nothing. While the
 * user types, refresh() keeps the send button and the field's height in step with the text. The
 * button and the Enter key both end in submit(), which closes the sheet with the trimmed text as
 * its result.
 */
#include "features/moments/moment_comment_sheet.h"

#include "widgets/bottom_sheet.h"
#include "widgets/pixel_font.h"
#include "widgets/theme.h"
#include "utils/bidi.h"
#include "utils/shown_text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

// The small grey bar at the top of the panel.
class GrabHandle : public QWidget
{
public:
    using QWidget::QWidget;
    // As wide as the bar itself; the sheet's layout centres the widget, and paintEvent() centres
    // the bar in whatever width it gets.
    QSize sizeHint() const override { return {36, 16}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xDD, 0xDD, 0xDD));
        p.drawRoundedRect(QRectF(width() / 2.0 - 18, 6, 36, 4), 2, 2);
    }
};

} // namespace

MomentCommentSheet::MomentCommentSheet(const QString &replyName, bool isReply, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MomentCommentSheet"));
    // The field first: the sheet gives the keys to its first focusable child.
    m_field = new QPlainTextEdit(this);
    m_field->setObjectName(QStringLiteral("commentField"));
    m_field->setPlaceholderText(isReply ? QStringLiteral("回复 ") + bidi::isolate(showntext::bounded(replyName, showntext::kName))
                                              + QStringLiteral("...")
                                        : QStringLiteral("写评论..."));
    m_field->setFont(pixelFont(15));
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The filter sees key presses before the field does, which is what lets Enter send instead of
    // starting a new line.
    m_field->installEventFilter(this);

    m_send = new QPushButton(QStringLiteral("发送"), this);
    m_send->setObjectName(QStringLiteral("sendButton"));
    // A click on the button leaves the focus, and so the typing, in the field.
    m_send->setFocusPolicy(Qt::NoFocus);
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setFixedSize(60, 32);

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(16, 0, 16, 12);
    lay->setSpacing(0);
    lay->addWidget(new GrabHandle(this), 0, Qt::AlignHCenter);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 8);
    auto *title = new QLabel(isReply ? QStringLiteral("回复") : QStringLiteral("评论"), this);
    title->setFont(pixelFont(16, QFont::Bold));
    row->addWidget(title);
    if (isReply) {
        auto *who = new QLabel(this);
        who->setFont(pixelFont(14));
        who->setStyleSheet(QStringLiteral("color:#9E9E9E;"));
        // The name isolated: an override in it cannot reverse "回复".
        who->setText(QStringLiteral("回复 ")
                     + bidi::isolate(showntext::elided(who->fontMetrics(), replyName, Qt::ElideRight, 170)));
        row->addSpacing(8);
        row->addWidget(who, 1);
    } else {
        row->addStretch(1);
    }
    row->addWidget(m_send);
    lay->addLayout(row);
    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background:%1;").arg(Theme::color(Theme::kDivider).name()));
    lay->addWidget(divider);
    lay->addSpacing(8);
    lay->addWidget(m_field);

    connect(m_send, &QPushButton::clicked, this, &MomentCommentSheet::submit);
    connect(m_field, &QPlainTextEdit::textChanged, this, &MomentCommentSheet::refresh);
    // textChanged has not fired yet, so this sets the disabled button and the one-line height for
    // the empty field.
    refresh();
}

// Text of only spaces or line breaks counts as empty, by the same trimmed test that submit()
// makes.
void MomentCommentSheet::refresh()
{
    const bool ok = !m_field->toPlainText().trimmed().isEmpty();
    m_send->setEnabled(ok);
    m_send->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:6px;color:white;background:%1;font-size:14px;}")
                              .arg(ok ? Theme::color(Theme::kGreen).name() : QStringLiteral("#BDBDBD")));
    // One to four lines high.
    const QFontMetrics fm(m_field->font());
    // Counts lines as displayed, not paragraphs: three paragraphs of which one wraps onto a second
    // line make 4. A paragraph without laid-out lines counts as 1. Beyond four lines the field
    // stops growing.
    int lines = 0;
    for (QTextBlock b = m_field->document()->begin(); b.isValid(); b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, 4);
    m_field->setFixedHeight(lines * fm.lineSpacing() + 12);
}

// Tests the text again because Enter comes here directly, without regard to whether the button is
// enabled.
void MomentCommentSheet::submit()
{
    const QString text = m_field->toPlainText().trimmed();
    if (!text.isEmpty())
        ModalOverlay::closeWith(this, text);
}

bool MomentCommentSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        // Return and the keypad's Enter both send, while Shift with either passes on to the field.
        // The key is consumed even when the text is blank, so Enter alone adds no empty line.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !(k->modifiers() & Qt::ShiftModifier)) {
            submit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The name is taken by value, so the coroutine holds its own copy and the caller's string need not
// outlive the wait.
QCoro::Task<std::optional<QString>> MomentCommentSheet::ask(QWidget *context, QString replyName, bool isReply)
{
    BottomSheet::Options options;
    options.barrier = QColor::fromRgba(Theme::kDialogBarrier);
    auto sheet = BottomSheet::show(context, new MomentCommentSheet(replyName, isReply), options);
    const QVariant result = co_await std::move(sheet);
    // An invalid result means the sheet closed without a text. A text coming from submit() is
    // never empty, so callers can tell the two apart by the optional alone.
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toString();
}
