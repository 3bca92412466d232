/*
 * Awaits a save and keeps a list of the widgets that have one running. run() enters its widget
 * before it waits and takes it out once the work has returned or thrown a standard exception;
 * running() and holdsBack() read the list to refuse the user's back. A failure ends as a toast and
 * an empty optional.
 */
#include "widgets/server_save.h"

#include "core/api/api_client.h"
#include "utils/program_end.h"
#include "widgets/app_navigator.h"
#include "widgets/top_toast.h"

#include <QDebug>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace serversave {
namespace {

// One entry per save running, by the widget it was made on (null once that one is gone).
QList<QPointer<QWidget>> &holders()
{
    static QList<QPointer<QWidget>> list;
    return list;
}

} // namespace

QString noAnswer() { return QStringLiteral("网络异常，请稍后重试"); }

QCoro::Task<std::optional<QVariant>> run(QWidget *holder, Texts texts, QCoro::Task<Result> work)
{
    // The widget may be destroyed during the wait; the QPointer then reads null instead of
    // dangling.
    const QPointer<QWidget> on(holder);
    holders().append(on);
    Result result;
    bool say = true;
    try {
        result = co_await std::move(work);
    } catch (const ApiError &e) {
        qWarning().noquote() << "❌ [Save]" << texts.what << QString::fromUtf8(e.what());
        // Cut off by the program's end (or withdrawn): nobody is left to tell.
        say = e.kind() != ApiError::Kind::Cancelled;
        result = Result::failed(e.kind() == ApiError::Kind::Status ? texts.failed : noAnswer());
    } catch (const std::exception &e) {
        qWarning().noquote() << "❌ [Save]" << texts.what << QString::fromUtf8(e.what());
        result = Result::failed();
    }
    // Takes out one entry only, as several saves may run on the same widget. For a destroyed
    // widget both sides are null, and one null entry is as good as another.
    holders().removeOne(on);
    if (result.ok)
        co_return std::move(result.value);
    const QString text = result.failure.isEmpty() ? texts.failed : result.failure;
    if (!say || result.quiet || programend::ending())
        co_return std::nullopt;
    // Over the window the text names the save: "备注" without an answer reads "备注未保存：网络异常，请稍后重试".
    if (on && AppNavigator::isOpen(on))
        TopToast::show(on, text);
    else
        TopToast::showGlobal(texts.what + QStringLiteral("未保存：") + text);
    co_return std::nullopt;
}

bool running(const QWidget *w)
{
    if (!w)
        return false;
    for (const QPointer<QWidget> &h : std::as_const(holders()))
        if (h && (h == w || w->isAncestorOf(h)))
            return true;
    return false;
}

bool holdsBack(QWidget *w)
{
    if (!running(w))
        return false;
    TopToast::show(w, QStringLiteral("正在保存，请稍候"));
    return true;
}

} // namespace serversave
