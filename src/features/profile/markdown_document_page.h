#pragma once
#include <QWidget>

class QTextBrowser;
class QTextDocument;

// A page that shows one Markdown document shipped with the application (the user agreement,
// the privacy policy): "加载中..." until it is read, and for good when it cannot be.
class MarkdownDocumentPage : public QWidget
{
    Q_OBJECT
public:
    MarkdownDocumentPage(const QString &title, const QString &assetPath, QWidget *parent = nullptr);

    // The text shown: "加载中..." or the document's plain text.
    QString shownText() const;
    bool isLoaded() const { return m_loaded; }
    QTextBrowser *view() const { return m_view; }

    // Lays out Markdown in the pages' style: bold headings of 16, 14 and 13 px, 12 px
    // paragraphs in near-black at 1.6 line height, semi-bold strong text, 20 px between
    // blocks and thin light-grey rules.
    static void styleDocument(QTextDocument *doc);

private:
    void load();

    QString m_asset;
    QTextBrowser *m_view;
    bool m_loaded = false;
};
