#pragma once
// Every page of both interfaces, and how to open it on the people, group and conversations a
// test has set up: the one list the tests that walk the program's pages take. A page the
// program opens is either here or among the few no walk can open (with why); pageClasses()
// reads the program's sources, so a new page missing from both is named by the walk's test.
#include "utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace pagecatalog {

// Who and what the pages show.
struct Subject {
    qint64 me = 0;
    qint64 friendUid = 0; // a friend
    qint64 groupId = 0;   // a group the signed-in user owns
    qint64 systemConvId = 0;
    QString text;          // a text from outside, for pages that take one when opened
    QList<Json> members;   // the group's members as the store holds them
};

enum class Ui { Phone, Desktop };

struct Page {
    QString name;
    Ui ui;
    std::function<QWidget *(const Subject &)> make;
};

QList<Page> pages();

// Page classes that no walk opens, each with why.
QList<QPair<QString, QString>> notWalked();

// The page classes the program declares (a name ending in Page, PagePC, Body, BodyPC,
// Content or Drawer under src/features and src/features_desktop, and the popup bodies of
// src/widgets), read from its sources; bases that are never shown alone are left out.
QStringList pageClasses();

// The class of a made page, without its namespace.
QString classOf(const QWidget *page);

} // namespace pagecatalog
