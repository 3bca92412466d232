#pragma once
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QCoro/QCoroTask>

class QStackedLayout;

// A widget shown above the pages (dialog, popup, menu). It ends by calling finish();
// whoever awaits AppNavigator::showModal gets the value (an invalid QVariant when the
// overlay was dismissed without a result).
class ModalOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit ModalOverlay(QWidget *parent = nullptr);
    // Full-window overlays (with a dim barrier) follow the navigator's size.
    bool fillsNavigator() const { return m_fills; }
    void setFillsNavigator(bool fills) { m_fills = fills; }
    bool isFinished() const { return m_finished; }

    // The overlay that holds `w` (a dialog body closes its own dialog through it), or null.
    static ModalOverlay *of(const QWidget *w);
    // Closes the overlay holding `w` with `result`; false when `w` is not inside one.
    static bool closeWith(const QWidget *w, const QVariant &result = QVariant());

public slots:
    void finish(const QVariant &result = QVariant());

signals:
    void finished(const QVariant &result);

private:
    bool m_fills = true;
    bool m_finished = false;
};

// Carries a modal overlay's result to its awaiter.
class ModalRelay : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void done(const QVariant &result);
};

// The window's page stack plus an overlay layer for in-window dialogs, popups and toasts.
// Non-view code reaches the one instance through AppNavigator::root().
class AppNavigator : public QWidget
{
    Q_OBJECT
public:
    explicit AppNavigator(QWidget *parent = nullptr);
    ~AppNavigator() override;

    static AppNavigator *root();
    // The navigator that shows `context` (a page, a body, a dialog); the root one when
    // `context` is null or outside any navigator. Null before the window exists.
    static AppNavigator *of(const QWidget *context);

    void push(QWidget *page);
    void replace(QWidget *page);    // replaces the top page
    void replaceAll(QWidget *page); // removes every page, then shows `page` as the only one
    void popToFirst();
    bool pop();
    QWidget *currentPage() const;
    int depth() const;
    QList<QWidget *> pages() const { return m_pages; }

    // Adds a widget above the pages; it is owned by the navigator until it is deleted.
    void addOverlay(QWidget *overlay);
    QList<QWidget *> overlays() const;
    // Shows `overlay` and waits for its result. The overlay deletes itself afterwards.
    QCoro::Task<QVariant> showModal(ModalOverlay *overlay);

signals:
    void pagesChanged();
    void resized(QSize size);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void setTop();
    void layoutOverlays();

    QStackedLayout *m_stack = nullptr;
    QList<QWidget *> m_pages;
    QList<QPointer<QWidget>> m_overlays;
};
