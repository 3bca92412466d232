#pragma once
#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QCoro/QCoroTask>

class QKeyEvent;
class QStackedLayout;

// Mixed into a layer above the pages (a dialog, a sheet, a viewer, a popup menu): the user's
// back (Esc, Alt+Left, a phone's back key) asks the layer on top first, and only it.
class BackLayer
{
public:
    virtual ~BackLayer() = default;
    // The back reached this layer: it closes, or closes a part of itself (a sheet inside a
    // viewer), or stays when it may not be left that way; true when something closed.
    virtual bool dismissByBack() = 0;
};

// A widget shown above the pages (dialog, popup, menu, bottom sheet). It ends by calling
// finish(); whoever awaits AppNavigator::showModal gets the value (an invalid QVariant
// when the overlay was dismissed without a result).
class ModalOverlay : public QWidget, public BackLayer
{
    Q_OBJECT
public:
    explicit ModalOverlay(QWidget *parent = nullptr);
    // Full-window overlays (with a dim barrier) follow the navigator's size.
    bool fillsNavigator() const { return m_fills; }
    void setFillsNavigator(bool fills) { m_fills = fills; }
    bool isFinished() const { return m_finished; }
    // Between beginClose() and finish(): the overlay plays its way out and no longer counts
    // as the top modal.
    bool isClosing() const { return m_closing; }

    // The overlay that holds `w` (a dialog body closes its own dialog through it), or null.
    static ModalOverlay *of(const QWidget *w);
    // Closes the overlay holding `w` with `result`; false when `w` is not inside one.
    static bool closeWith(const QWidget *w, const QVariant &result = QVariant());
    // The back closes the overlay with no result; one playing its way out takes no second.
    bool dismissByBack() override;

public slots:
    void finish(const QVariant &result = QVariant());
    // For an overlay that still shows a moment before finish() (a player stopping): the keys
    // go back at once to where they came from, so letters typed meanwhile are not lost.
    void beginClose();

signals:
    void finished(const QVariant &result);

private:
    bool m_fills = true;
    bool m_finished = false;
    bool m_closing = false;
};

// Carries a modal overlay's or a page's result to its awaiter.
class ModalRelay : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void done(const QVariant &result);
};

// Mixed into a page that acts on the user's back itself: it may refuse it (a request
// running, unsaved input) or do something else instead (a call shrinks into its bubble).
// The navigator asks it only when the user goes back (app-bar arrow, Esc, Alt+Left, a
// phone's back key), never on a program's pop, popPage, replace or popToFirst.
class BackGuard
{
public:
    virtual ~BackGuard() = default;
    // False keeps the page where it is (the page may still leave by itself).
    virtual bool allowUserBack() = 0;
    // Called right after a refused back, so the page can say why.
    virtual void userBackRefused() {}
};

// Mixed into a page whose keys have a home (the chat room's input): keys that come back to the
// page from above it (a page or an overlay that closed) with no widget of the page waiting
// for them go there instead of to nobody.
class KeysHome
{
public:
    virtual ~KeysHome() = default;
    // The widget that takes them; null while there is none (the input hidden).
    virtual QWidget *keysHome() const = 0;
    // True: keys coming back from any layer that closed above the page go home, even when
    // another widget of the page had them before (the desktop's chat input, whatever the
    // layer was opened from).
    virtual bool keysGoHomeFirst() const { return false; }
};

// Mixed into a page that stands above every modal overlay (an incoming or running call):
// while it is the top page the overlays stay beneath it, take no click or key, and none
// counts as the top modal; once it leaves they are as they were.
class CoversModals
{
public:
    virtual ~CoversModals() = default;
};

// The window's page stack plus an overlay layer for in-window dialogs, popups, sheets and
// toasts. Non-view code reaches the one instance through AppNavigator::root().
//
// Focus: a page that leaves the stack while it holds the keys (or while nobody holds them)
// gives them back to the widget that had them when it was pushed (when that one is still shown
// on the page that is then on top), else to that page's KeysHome; never to the next field of
// the window's tab chain.
//
// Results: pushForResult(page) finishes when that page leaves the stack, with the value
// given to pop(result) / popPage(page, result), or an invalid QVariant when it left any
// other way (popToFirst, replace, replaceAll, deleted). The awaiter resumes on a later
// turn of the event loop, never inside the call that removed the page.
//
// After every co_await a page checks AppNavigator::isOpen(self) (with `QPointer self(this)`)
// before it changes its state, shows a toast or navigates: a page leaves the stack at once
// but its widget is deleted later.
//
// Back: Esc, Alt+Left and a phone's back key are one action, decided here for the whole
// window before any widget sees the key: the layer on top (see topLayer; a paste still being
// read into the field with the keys comes first) is asked and nothing beneath it moves; with none, the phone goes back a page (setBackKeysEnabled), while the
// desktop, whose window is one page, hands the key on as Esc to the widget with the keys (its
// panels and search close on it). No layer or page has a back key handler of its own.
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
    // Pushes `page` and waits until it leaves the stack (see above).
    QCoro::Task<QVariant> pushForResult(QWidget *page);
    void replace(QWidget *page);    // replaces the top page
    void replaceAll(QWidget *page); // removes every page, then shows `page` as the only one
    void popToFirst();
    // Removes the top page (never the last one), handing `result` to its awaiter.
    bool pop(const QVariant &result = QVariant());
    // Removes `page` wherever it stands (pages above it stay); false when it is not on the
    // stack or is the only page. For a page closing itself after an await or a timer.
    bool popPage(QWidget *page, const QVariant &result = QVariant());
    QWidget *currentPage() const;
    int depth() const;
    QList<QWidget *> pages() const { return m_pages; }

    // The user's back: asks the top page (see BackGuard) and pops it with no result when
    // allowed. Nothing while a modal overlay shows or with one page.
    bool userBack();
    // The one back action of the keys: the top layer's dismissByBack, a covering page's
    // userBack, else (with the back keys enabled) userBack. False when nothing took it.
    bool back();
    // What the back asks first: a covering top page (a call) above the modal overlays, else
    // the top shown overlay that is a BackLayer (one playing its way out included), or null.
    QWidget *topLayer() const;
    // A layer inside a page (a drawer sliding over a pane), a BackLayer: while it shows and
    // nothing stands above it, the back closes it wherever the keys are. Once per layer.
    void addPageLayer(QWidget *layer);
    // Asks `page`'s BackGuard, if it has one; a refusal is told to the page. For app-bar
    // arrows that leave in their own way (e.g. back to the first page).
    static bool mayUserLeave(QWidget *page);
    // The mobile interface: with no layer on top, the back keys go back a page (userBack)
    // wherever the focus is, like a phone's back key.
    void setBackKeysEnabled(bool on);
    // When `holder` or a widget inside it has the keys, puts them away as a phone hides its
    // keyboard: its navigator takes them, so nobody types but the back keys still work, and
    // what closes above the page later hands them to its KeysHome.
    static void dropKeys(QWidget *holder);
    // For a popup that closes without ever taking the keys (the mobile message menu): when
    // nobody holds them (dropped, or with the navigator) and no modal shows, they go to the
    // KeysHome of the top page of `context`'s navigator.
    static void returnKeys(const QWidget *context);
    bool backKeysEnabled() const { return m_backKeys; }

    // True while `w` is a page on a navigator's stack or inside one, or inside an overlay
    // that has not finished. False once it left (even before the widget is deleted) and
    // for null.
    static bool isOpen(const QWidget *w);

    // Adds a widget above the pages; it is owned by the navigator until it is deleted.
    void addOverlay(QWidget *overlay);
    QList<QWidget *> overlays() const;
    // The top shown, unfinished modal overlay, or null.
    ModalOverlay *topModal() const;
    // Shows `overlay` and waits for its result. The overlay deletes itself afterwards.
    QCoro::Task<QVariant> showModal(ModalOverlay *overlay);

signals:
    void pagesChanged();
    void resized(QSize size);

protected:
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setTop();
    // Overlays above the pages; a covering top page above the modal ones.
    void restack();
    bool topPageCovers() const;
    void layoutOverlays();
    void removeAt(int index, const QVariant &result);
    void settle(QWidget *page, const QVariant &result);
    void onPageDestroyed(QObject *page);
    // A key press in this navigator's window: true when it was a back key and taken.
    bool backKeyPressed(QWidget *target, const QKeyEvent &key);

    QStackedLayout *m_stack = nullptr;
    QList<QWidget *> m_pages;
    QList<QPointer<QWidget>> m_overlays;
    QList<QPointer<QWidget>> m_pageLayers;
    QHash<QObject *, QPointer<ModalRelay>> m_waiting; // pages awaited by pushForResult
    // Per page: the widget that had the keys when it was pushed, given them back when the
    // page leaves with the keys (a call page hung up returns to the chat input).
    QHash<const QWidget *, QPointer<QWidget>> m_focusBefore;
    bool m_backKeys = false;
    bool m_handingOn = false; // a back key handed on as Esc passes untouched
};
