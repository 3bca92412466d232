#pragma once
// Every layer of both interfaces (page, dialog, sheet, popup, menu) and how the program opens it
// on the people, group and conversations a test has set up: the one list the tests that walk
// the program take. Overlays are opened by the program's own openers; the navigator's pages and
// overlays say what they showed (openedSince). Each widget class of the sources is either shown by
// a layer here (as the layer or a part of one) or among the few listed as not walked, with why;
// widgetClasses() reads the program's binary, so a new class missing from both is named by the walk.
#include "utils/json.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class AppNavigator;

namespace pagecatalog {

// Who and what the layers show.
struct Subject {
    qint64 me = 0;
    qint64 friendUid = 0; // a friend
    qint64 strangerUid = 0; // a user who is no friend, found by `strangerKeyword`
    QString strangerKeyword;
    qint64 groupId = 0;   // a group the signed-in user owns
    qint64 systemConvId = 0;
    QString text;          // a text from outside, for layers that take one when opened
    QList<Json> members;   // the group's members as the store holds them
};

enum class Ui { Phone, Desktop };

struct Layer {
    QString name;
    Ui ui;
    // Opens the layer on `nav` over its top page, as the program does (a page pushed, an
    // overlay shown by its opener). Some openers wait for a reply first: the layer shows when
    // the reply is in.
    std::function<void(AppNavigator *nav, const Subject &)> open;
    // For a layer a page's own control opens: pushes that page, to call before open (which
    // then acts on the top page). Null for a layer opened over any page.
    std::function<void(AppNavigator *nav, const Subject &)> host;
};

QList<Layer> layers();
QList<Layer> layers(Ui ui);

// Widget classes that no walk shows, each with why.
QList<QPair<QString, QString>> notWalked();

// Every widget class the program is built of (the type descriptions its binary holds: a struct,
// a class of an unnamed namespace, one with several bases, of any folder), with its base through
// which it is a widget. Read in a test program that links the whole of the program's libraries.
QHash<QString, QString> widgetClasses();

// What `nav` shows now, to compare with later.
struct Shown {
    QList<QWidget *> pages, overlays;
};
Shown shownOn(const AppNavigator *nav);
// The layer opened on `nav` since `before`: its newest overlay that was not there (a toast is
// none), else its top page when that is new; null when nothing opened.
QWidget *openedSince(const AppNavigator *nav, const Shown &before);

// The class of a widget, without its namespace.
QString classOf(const QWidget *widget);
// The classes of `root` and of every widget inside it.
QSet<QString> classesIn(const QWidget *root);
// What a layer shows: the body of a popup, the content of a sheet or dialog, else the layer.
QWidget *contentOf(QWidget *layer);

} // namespace pagecatalog
