#pragma once
#include "widgets/pressable.h"

#include <QFont>
#include <optional>

class QLabel;

// A white settings row: the title at the left and an optional trailing view at the right,
// or a custom content in their place; 16 px inner margin; a faint shade while pressed.
class SettingCell : public Pressable
{
    Q_OBJECT
public:
    struct Args
    {
        QString title{};
        std::optional<QFont> titleFont{};
        std::function<void()> onTap{};
        QWidget *trailing = nullptr;
        QWidget *content = nullptr; // replaces the title and the trailing view
        int margin = 16;
    };
    explicit SettingCell(Args args, QWidget *parent = nullptr);
    QLabel *titleLabel() const { return m_title; }

private:
    QLabel *m_title = nullptr;
};

// Wraps any view: shaded (black at 7 %) within `radius` while pressed, a tap runs the action;
// without an action it shows no shading.
class PressHighlight : public Pressable
{
    Q_OBJECT
public:
    PressHighlight(QWidget *content, std::function<void()> onTap, int radius = 0, QMargins padding = {},
                   QWidget *parent = nullptr);
};
