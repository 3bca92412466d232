#pragma once
// What the incoming-call page and the voice call page share: the dark full-window
// background, the minimise control, the caller, the status line, the hint and a row of
// round controls; closing only when the page is still the navigator's top page.
#include "features_desktop/call/call_icons.h"
#include "widgets/app_navigator.h"

#include <QPushButton>
#include <QWidget>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;

// A round control with its icon inside and its label under it.
class CallControl : public QPushButton
{
    Q_OBJECT
public:
    // `fill` 0: the dark tile that turns cyan when on.
    CallControl(unsigned fill, QWidget *parent);
    void set(CallIcon icon, const QString &label, bool on);
    CallIcon icon() const { return m_icon; }
    bool isOn() const { return m_on; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    unsigned m_fill = 0;
    CallIcon m_icon = CallIcon::Mic;
    QString m_label;
    bool m_on = false;
};

// A call stands above every dialog: its page takes the first click and the keys. The user's
// back never pops it: it shrinks into the bubble. A running call is never left without its
// page or its bubble: when something else takes the page off the stack (a pop to the first
// page), the call shrinks into its bubble then.
class CallPageBase : public QWidget, public CoversModals, public BackGuard
{
    Q_OBJECT
public:
    explicit CallPageBase(const QString &hint, QWidget *parent = nullptr);

    QString nameText() const;
    QString statusText() const;
    QString noticeText() const;
    QString peerMarkText() const;
    // Pops this page when it is the top page of its navigator; true when it did.
    bool closeSelf();
    // Closes the page after the current event (when it is still the top page then).
    void closeSoon();

    // "mm:ss"; minutes go past 99 without wrapping, negative counts as 0.
    static QString fmt(int seconds);

    // BackGuard: the back runs onBack() and never pops the page by itself.
    bool allowUserBack() override;

protected:
    // A round control with a label under it; `color` 0 gives the dark tile look.
    CallControl *addControl(const QString &name, CallIcon icon, const QString &label, unsigned color);
    void setName(const QString &name);
    // Cross-fades to `text` when it changed.
    void setStatus(const QString &text, const QString &color = QStringLiteral("#B0B8C0"), bool bold = false);
    void setControlsEnabled(bool enabled);
    // A line under the status (e.g. a missing device); empty hides it.
    void setNotice(const QString &text);
    // The call's peer as the store names him, `fallback` without a name; a stranger gets
    // the "非好友" tag under the name (the name is only what his invitation claims).
    void showPeer(const QString &fallback);
    // The shrunk bubble's title: the mark first, so that a long name is cut, not the mark.
    static QString bubbleTitle(const QString &fallback);
    virtual void minimize() = 0;
    // The page left the navigator (it is deleted later): it stops following the store.
    void detachFromStore();
    virtual void onClosed() {}
    // The user's back (Esc, Alt+Left, a phone's back key).
    virtual void onBack() { minimize(); }

    void paintEvent(QPaintEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

    QHBoxLayout *m_controls = nullptr;

private:
    // The navigator's pages changed: taken off the stack by someone else, the call keeps a
    // page (another call page) or gets its bubble.
    void onPagesChanged();

    bool m_onStack = false;
    bool m_leaving = false;
    bool m_detached = false;
    QLabel *m_name = nullptr;
    QLabel *m_peerMark = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_notice = nullptr;
    QWidget *m_titleBar = nullptr; // the frameless desktop window's bar, kept usable
    QWidget *m_controlRow = nullptr;
    QGraphicsOpacityEffect *m_rowOpacity = nullptr;
    QGraphicsOpacityEffect *m_statusOpacity = nullptr;
};
