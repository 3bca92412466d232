#pragma once
#include <QWidget>

class QLineEdit;
class QPushButton;
class QToolButton;

// The top bar of the mobile search pages: a grey rounded field with a search icon (and,
// when asked for, a clear icon while its trimmed text is not empty) and a text button
// "取消" that closes the page. The keyboard's action key submits.
class MobileSearchBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    MobileSearchBar(const QString &hint, bool withClear, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QToolButton *clearButton() const { return m_clear; }
    QPushButton *cancelButton() const { return m_cancel; }

signals:
    void submitted(const QString &text);
    // The clear icon emptied the field.
    void cleared();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void followText();

    QWidget *m_box;
    QLineEdit *m_edit;
    QToolButton *m_clear = nullptr;
    QPushButton *m_cancel;
};
