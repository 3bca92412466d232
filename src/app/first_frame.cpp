#include "app/first_frame.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <ctime>

FirstFrame *FirstFrame::watch(QWidget *window) { return new FirstFrame(window); }

namespace {

class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *page) : QObject(page) { page->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            qInfo().noquote() << QStringLiteral("[INIT] 首页已显示 (单调时钟 %1 ms)").arg(FirstFrame::monotonicMs(), 0, 'f', 1);
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};

} // namespace

void FirstFrame::notePage(QWidget *page) { new FirstPaint(page); }

FirstFrame::FirstFrame(QWidget *window) : QObject(window), m_window(window)
{
    // The window's native side is made when it is shown: watched from the application.
    qApp->installEventFilter(this);
}

double FirstFrame::monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double FirstFrame::residentMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    bool ok = false;
    const qint64 pages = fields.value(1).toLongLong(&ok);
    return ok ? double(pages) * 4096.0 / (1024.0 * 1024.0) : -1;
}

bool FirstFrame::eventFilter(QObject *watched, QEvent *event)
{
    // The window paints all of itself and puts the frame on the screen while it handles the
    // event that tells it is exposed: the time is taken when that is done.
    if (event->type() != QEvent::Expose || m_paintedAtMs > 0 || !m_window || watched != m_window->windowHandle()
        || !m_window->windowHandle()->isExposed())
        return false;
    qApp->removeEventFilter(this);
    watched->event(event);
    m_paintedAtMs = monotonicMs();
    m_residentMb = residentMb();
    QTimer::singleShot(0, this, [this] {
        m_shown = true;
        qInfo().noquote() << QStringLiteral("[INIT] 首帧已显示 (单调时钟 %1 ms, 常驻内存 %2 MB)")
                                 .arg(m_paintedAtMs, 0, 'f', 1)
                                 .arg(m_residentMb, 0, 'f', 1);
        emit shown();
    });
    return true;
}
