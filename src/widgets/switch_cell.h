#pragma once
#include "widgets/pressable.h"

class QLabel;
class ToggleSwitch;

// A compact white row with a title and a green switch; a tap anywhere asks for the negated
// value once. Shaded while pressed. The owner keeps the value.
class SwitchCell : public Pressable
{
    Q_OBJECT
public:
    SwitchCell(const QString &title, bool value, std::function<void(bool)> onChanged, QWidget *parent = nullptr);
    void setValue(bool on);
    ToggleSwitch *toggle() const { return m_switch; }

signals:
    void toggled(bool newValue);

private:
    ToggleSwitch *m_switch;
};

// The centred progress spinner above a short grey text.
class LoadingWidget : public QWidget
{
    Q_OBJECT
public:
    explicit LoadingWidget(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
    void timerEvent(QTimerEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    QString m_text;
    int m_angle = 0;
    int m_timer = 0;
};
