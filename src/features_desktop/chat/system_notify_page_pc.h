#pragma once
#include <QWidget>

// The system notices of one conversation, as the body of a desktop popup.
class SystemNotifyPagePC : public QWidget
{
    Q_OBJECT
public:
    explicit SystemNotifyPagePC(qint64 convId, QWidget *parent = nullptr);
    qint64 convId() const { return m_convId; }

private:
    qint64 m_convId;
};
