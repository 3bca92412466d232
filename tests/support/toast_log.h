#pragma once
// The texts of the toasts shown while it lives, in the order they came, recorded as each
// shows: a toast lives a second, and a check that first waits for something else (a reply,
// a list read again) may come when it has gone.
#include <QApplication>
#include <QEvent>
#include <QStringList>
#include <QWidget>

namespace testsupport {

class ToastLog : public QObject
{
public:
    ToastLog() { qApp->installEventFilter(this); }
    ~ToastLog() override { qApp->removeEventFilter(this); }
    ToastLog(const ToastLog &) = delete;
    ToastLog &operator=(const ToastLog &) = delete;
    const QStringList &texts() const { return m_texts; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && watched->objectName() == u"TopToast")
            m_texts.append(static_cast<QWidget *>(watched)->accessibleName());
        return false;
    }

private:
    QStringList m_texts;
};

} // namespace testsupport
