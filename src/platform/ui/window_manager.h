#pragma once
#include <QPointer>
#include <QWidget>

// The frameless main window's own controls: the views call these instead of touching the
// window, so tests can install a recording fake.
class WindowManager
{
public:
    virtual ~WindowManager() = default;

    virtual void minimize() = 0;
    virtual bool isMaximized() const = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0; // restore from maximised
    virtual void close() = 0;
    // Hands the current pointer drag to the system, which moves the window.
    virtual void startDragging() = 0;
    // Hands the current pointer press on a border to the system, which resizes the window
    // from those edges.
    virtual void startResizing(Qt::Edges edges) = 0;
    virtual void showAndFocus() = 0;

    // Restores a maximised window, maximises any other.
    void toggleMaximize()
    {
        if (isMaximized())
            unmaximize();
        else
            maximize();
    }

    static WindowManager &instance();
    // Installs `wm` (not owned); nullptr puts the window-backed one back.
    static void setInstance(WindowManager *wm);
};

// The implementation over the application's top-level window.
class QtWindowManager : public WindowManager
{
public:
    static QtWindowManager &shared();
    void setWindow(QWidget *window) { m_window = window; }
    QWidget *window() const;

    void minimize() override;
    bool isMaximized() const override;
    void maximize() override;
    void unmaximize() override;
    void close() override;
    void startDragging() override;
    void startResizing(Qt::Edges edges) override;
    void showAndFocus() override;

private:
    QPointer<QWidget> m_window;
};
