#pragma once
#include "widgets/server_save.h"

#include <QWidget>

class MobileTextField;
class QPushButton;

// 设置备注: one field of at most 20 user-perceived characters (typed or pasted), filled
// with the initial text. "完成" pops with the trimmed text, also when it is empty (the
// nickname shows again); the back arrow pops with nothing.
class RemarkEditPage : public QWidget
{
    Q_OBJECT
public:
    explicit RemarkEditPage(const QString &initial, QWidget *parent = nullptr);

    static constexpr int kMaxLength = 20;

    // The remark's save to the server (also the desktop card's): done once accepted, else
    // the server's words.
    static QCoro::Task<serversave::Result> save(qint64 userId, QString remark);

    MobileTextField *field() const { return m_field; }
    QPushButton *doneButton() const { return m_done; }
    void finish();

protected:
    void showEvent(QShowEvent *e) override;

private:
    MobileTextField *m_field;
    QPushButton *m_done;
};
