#pragma once
#include "widgets/pressable.h"

#include <QColor>
#include <QString>

// A box that looks like a search field but only opens the search: a search icon and a
// grey hint on a rounded fill; it darkens while pressed.
class SearchEntry : public Pressable
{
    Q_OBJECT
public:
    SearchEntry(const QString &hint, const QColor &fill, int height, QWidget *parent = nullptr);
    QString hint() const { return m_hint; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QString m_hint;
};
