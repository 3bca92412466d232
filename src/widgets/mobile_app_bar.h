#pragma once
#include <QColor>
#include <QWidget>
#include <functional>

class QLabel;
class QHBoxLayout;
class QToolButton;

// The top bar of a mobile page, 56 px high: a leading button, the title and trailing
// actions. The leading button goes back as the user's back does (the page's BackGuard is
// asked) unless the page gives it another action.
class MobileAppBar : public QWidget
{
    Q_OBJECT
public:
    enum class Leading { None, Back, BackIos, Close };
    struct Style
    {
        Leading leading = Leading::Back;
        int leadingIconSize = 24;
        int titlePx = 18;
        bool titleBold = false;
        bool centreTitle = true;
        QColor background = Qt::white;
        QColor foreground = QColor::fromRgba(0xDE000000); // black at 87 %
        bool shadow = false; // a faint line under the bar
    };

    MobileAppBar(const QString &title, const Style &style, QWidget *parent = nullptr);
    explicit MobileAppBar(const QString &title, QWidget *parent = nullptr) : MobileAppBar(title, Style{}, parent) {}

    static constexpr int kHeight = 56;

    void setTitle(const QString &title);
    QString title() const;
    QLabel *titleLabel() const { return m_title; }
    QToolButton *leadingButton() const { return m_leading; }
    // Replaces what the leading button does.
    void setOnLeading(std::function<void()> action) { m_onLeading = std::move(action); }
    // Adds a trailing widget (an icon button, a text button).
    void addAction(QWidget *action);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void leadingTapped();
    void placeTitle();

    Style m_style;
    QToolButton *m_leading = nullptr;
    QLabel *m_title;
    QHBoxLayout *m_actions;
    std::function<void()> m_onLeading;
};
