#pragma once
#include <QWidget>

class MobileAppBar;

// A mobile page whose real content comes later: an app bar with the title and a short
// grey note on the light grey body. Tab pages have no back arrow.
class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    PlaceholderPage(const QString &title, bool withBack, const QString &note = QString(), QWidget *parent = nullptr);
    MobileAppBar *appBar() const { return m_bar; }

private:
    MobileAppBar *m_bar;
};
