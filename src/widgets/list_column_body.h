#pragma once
#include <QLabel>

// The body of a second-column list while it holds nothing: a centred grey line.
class ListColumnBody : public QLabel
{
    Q_OBJECT
public:
    explicit ListColumnBody(const QString &emptyText, QWidget *parent = nullptr) : QLabel(emptyText, parent)
    {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:13px;"));
    }
};
