#pragma once
// The whole text of a message whose bubble shows it cut short ("显示全部"): read-only,
// scrolled by a drag, selectable after a long press, its links asking before they open as in
// the bubble; "复制" copies all of it.
#include <QWidget>

class FullTextView;
class QPushButton;

namespace mobile {

class FullTextPage : public QWidget
{
    Q_OBJECT
public:
    explicit FullTextPage(const QString &text, QWidget *parent = nullptr);

    FullTextView *view() const { return m_view; }
    QPushButton *copyButton() const { return m_copy; }

private:
    FullTextView *m_view;
    QPushButton *m_copy;
};

} // namespace mobile
