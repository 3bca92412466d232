/*
 * Builds a search row for the top of a page: a rounded box with an icon, the text field and, if
 * asked for, a clear button, followed by a cancel button. Typing goes through followText, which
 * shows or hides the clear button. Clearing and the return key are reported as signals for the
 * page to act on, while cancel closes the page itself through the navigator.
 */
#include "widgets/mobile_search_bar.h"

#include "widgets/app_navigator.h"
#include "widgets/hint_after_caret.h"
#include "widgets/pc/line_icons.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

MobileSearchBar::MobileSearchBar(const QString &hint, bool withClear, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MobileSearchBar"));
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 4, 8);
    row->setSpacing(4);
    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("searchBox"));
    // The id selector keeps the grey ground and the rounding on the box, so the widgets inside it
    // do not inherit them.
    m_box->setStyleSheet(QStringLiteral("#searchBox{background:#F2F2F2;border-radius:8px;}"));
    auto *boxRow = new QHBoxLayout(m_box);
    boxRow->setContentsMargins(10, 0, 6, 0);
    boxRow->setSpacing(6);
    auto *icon = new QLabel(m_box);
    icon->setPixmap(lineIcon(LineIcon::Search, 18, Theme::color(Theme::kTextHint)));
    boxRow->addWidget(icon);
    m_edit = new QLineEdit(m_box);
    m_edit->setObjectName(QStringLiteral("searchField"));
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(hint);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;font-size:15px;}"));
    placeHintAfterCaret(m_edit);
    boxRow->addWidget(m_edit, 1);
    if (withClear) {
        m_clear = new QToolButton(m_box);
        m_clear->setObjectName(QStringLiteral("searchClear"));
        m_clear->setAccessibleName(QStringLiteral("清除"));
        m_clear->setAutoRaise(true);
        m_clear->setCursor(Qt::PointingHandCursor);
        // Without focus of its own the button leaves the caret in the field, so the user can go on
        // typing after a clear.
        m_clear->setFocusPolicy(Qt::NoFocus);
        m_clear->setIcon(lineIcon(LineIcon::Close, 16, Theme::color(Theme::kTextHint)));
        m_clear->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
        // The field starts out empty; followText shows the button once there is text.
        m_clear->hide();
        boxRow->addWidget(m_clear);
        connect(m_clear, &QToolButton::clicked, this, [this] {
            // clear() emits textChanged first, so followText has hidden the button by the time
            // cleared goes out.
            m_edit->clear();
            emit cleared();
        });
    }
    row->addWidget(m_box, 1);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("searchCancel"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setFocusPolicy(Qt::NoFocus);
    m_cancel->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:#333333;"
                                           "font-size:15px;padding:0 10px;}"));
    row->addWidget(m_cancel);
    // The bar sits directly on its page: "取消" closes that page.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // With no navigator or no parent widget the tap does nothing.
        if (AppNavigator *nav = AppNavigator::of(this); nav && parentWidget())
            nav->popPage(parentWidget());
    });
    connect(m_edit, &QLineEdit::textChanged, this, &MobileSearchBar::followText);
    // The text is sent as typed, with its outer spaces and possibly empty; trimming is up to the
    // receiver.
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { emit submitted(m_edit->text()); });
}

void MobileSearchBar::followText()
{
    // Blank input counts as empty: two spaces keep the button hidden, " a" shows it. A bar built
    // without `withClear` has no button to switch.
    if (m_clear)
        m_clear->setVisible(!m_edit->text().trimmed().isEmpty());
}

void MobileSearchBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
}
