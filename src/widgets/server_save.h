#pragma once
// Every save of the user's edit to the server (a name, a remark, a notice, a picture, a
// switch) runs here, for the page or popup it was made on, so that all of them keep one rule:
// - while it runs, the user's back on that page or popup is refused (Esc, Alt+Left, its back
//   or close button, a click outside): the navigator and the popups ask holdsBack();
// - a failure of any kind (refused by the server, an error status, a time-out, no network)
//   is said: on the page while it is open, else over the window, naming what was not saved
//   (the user left it meanwhile, in a way that is not the back).
#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>
#include <optional>

class QWidget;

namespace serversave {

// What a save's work came to: done (with what the page may want of it), or the failure to
// say (empty: Texts::failed).
struct Result {
    bool ok = false;
    QString failure;
    QVariant value;
    bool quiet = false; // nobody to tell: the user who saved signed out meanwhile

    static Result done(QVariant value = {}) { return {true, {}, std::move(value), false}; }
    static Result failed(QString failure = {}) { return {false, std::move(failure), {}, false}; }
    static Result signedOut() { return {false, {}, {}, true}; }
};

struct Texts {
    QString what;   // what is saved, naming it once its page is gone: "备注"
    QString failed; // a refusal without words of its own, an error status: "修改失败"
};

// The text of a request that got no answer (a time-out, no network).
QString noAnswer();

// Runs `work`, the save made on `holder`, to its end, also once `holder` has gone; `work`
// does not touch `holder`. Its value when it succeeded, else nothing (the failure was said;
// a request cut off by the program's end says nothing). An exception out of `work` is a
// failure: an error status says Texts::failed, a time-out or no network noAnswer().
QCoro::Task<std::optional<QVariant>> run(QWidget *holder, Texts texts, QCoro::Task<Result> work);

// True while a save made on `w` or on a widget inside it runs.
bool running(const QWidget *w);
// The user's back on `w` (a page, a popup, a layer): true, with a word, while running(w).
bool holdsBack(QWidget *w);

} // namespace serversave
