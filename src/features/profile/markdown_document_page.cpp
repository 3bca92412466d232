/*
 * Shows one Markdown file in a read-only browser. The constructor puts up a placeholder and queues
 * load() for the next turn of the event loop; load() imports the text and passes the document to
 * styleDocument(), which replaces the importer's sizes, weights and spacing with the pages' own.
 * The styling works in two passes, collecting formats first and applying them afterwards.
 */
#include "features/profile/markdown_document_page.h"

#include "widgets/app_navigator.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_page.h"
#include "widgets/pc/thin_scroll_bar.h"

#include <QFile>
#include <QPointer>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The check uses ">", so a file of exactly 1,048,576 bytes is still read.
constexpr qint64 kMaxDocumentBytes = 1024 * 1024; // our own assets are a few kilobytes
const QColor kInk(0x1F, 0x1F, 0x1F);

} // namespace

MarkdownDocumentPage::MarkdownDocumentPage(const QString &title, const QString &assetPath, QWidget *parent)
    : QWidget(parent), m_asset(assetPath)
{
    QVBoxLayout *col = mobilepage::column(this, Qt::white, new MobileAppBar(title));
    m_view = new QTextBrowser(this);
    m_view->setObjectName(QStringLiteral("documentView"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setTextInteractionFlags(Qt::NoTextInteraction);
    // Keeps the browser from navigating away from the document by itself.
    m_view->setOpenLinks(false);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleThinScrollBar(m_view);
    m_view->setStyleSheet(QStringLiteral("QTextBrowser{background:white;}"));
    // Horizontal rules are drawn in the palette's dark colour: a thin light grey here.
    QPalette pal = m_view->palette();
    pal.setColor(QPalette::Dark, QColor(0xE5, 0xE5, 0xE5));
    m_view->setPalette(pal);
    m_view->document()->setDocumentMargin(16);
    m_view->setPlainText(QStringLiteral("加载中..."));
    col->addWidget(m_view, 1);
    // Read once the page is up, like any asset that may take a moment.
    QTimer::singleShot(0, this, [this] { load(); });
}

QString MarkdownDocumentPage::shownText() const { return m_view->document()->toPlainText(); }

// The size is checked before anything is read, so an oversized file never reaches memory or the
// Markdown importer. m_loaded turns true only at the very end; an early return leaves it false
// beside the placeholder.
void MarkdownDocumentPage::load()
{
    QFile file(m_asset);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDocumentBytes)
        return; // stays "加载中..."
    const QString text = QString::fromUtf8(file.readAll());
    QTextDocument *doc = m_view->document();
    doc->setMarkdown(text, QTextDocument::MarkdownDialectGitHub);
    doc->setDocumentMargin(16);
    // Has to follow setMarkdown(), which replaces the whole content together with its formats.
    styleDocument(doc);
    m_loaded = true;
}

void MarkdownDocumentPage::styleDocument(QTextDocument *doc)
{
    QFont base = doc->defaultFont();
    base.setPixelSize(12);
    doc->setDefaultFont(base);
    // Read every run first, then restyle: changing formats while walking them merges runs.
    struct Run {
        // Position in the whole document, not within the block, so a cursor can use it directly.
        int start;
        int length;
        QTextCharFormat format;
    };
    QList<QPair<int, QTextBlockFormat>> blocks;
    QList<Run> runs;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat bf = block.blockFormat();
        // 0 for a block that is not a heading; the choices below rely on that.
        const int level = bf.headingLevel();
        // With no top margin, the gap between two blocks comes from the upper one's 20 alone.
        bf.setBottomMargin(20);
        bf.setTopMargin(0);
        bf.setLineHeight(level > 0 ? 140 : 160, QTextBlockFormat::ProportionalHeight);
        blocks.append({block.position(), bf});
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QTextCharFormat cf = fragment.charFormat();
            // Taken before the weight is overwritten below, as it is the only trace of strong
            // text.
            const bool strong = cf.fontWeight() >= QFont::Bold;
            // Sizes come from the level alone, not from the importer's relative sizes.
            cf.clearProperty(QTextFormat::FontPointSize);
            cf.clearProperty(QTextFormat::FontSizeAdjustment);
            // A pixel size replaces the point size and the relative adjustment just cleared. "##
            // Title" becomes one run of 14 px bold; "a **b** c" becomes three runs of 12 px:
            // normal, semi-bold, normal. Levels 3 to 6 share 13 px.
            cf.setProperty(QTextFormat::FontPixelSize, level == 1 ? 16 : level == 2 ? 14 : level >= 3 ? 13 : 12);
            cf.setFontWeight(level > 0 ? QFont::Bold : strong ? QFont::DemiBold : QFont::Normal);
            cf.setForeground(kInk);
            runs.append({fragment.position(), fragment.length(), cf});
        }
    }
    QTextCursor cursor(doc);
    // Groups all the changes into one edit, so the document is not laid out anew after every run.
    cursor.beginEditBlock();
    for (const auto &[position, format] : blocks) {
        cursor.setPosition(position);
        cursor.setBlockFormat(format);
    }
    // The stored positions still hold here, because both loops change formats and never the text.
    // A run with start 10 and length 5 selects from 10 to 15. setCharFormat() replaces the format
    // entirely; properties such as italics survive because each stored format began as a copy of
    // the run's own.
    for (const Run &run : runs) {
        cursor.setPosition(run.start);
        cursor.setPosition(run.start + run.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(run.format);
    }
    cursor.endEditBlock();
}
