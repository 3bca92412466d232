#pragma once
#include "core/update/update_ui.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class WrappedText;

// The body of the "发现新版本" popup: the notice line, the release notes and the buttons.
// It closes its popup with true ("立即更新") or false ("稍后").
class UpdatePopupBody : public QWidget
{
    Q_OBJECT
public:
    UpdatePopupBody(const UpdateOffer &offer, bool mobile, QWidget *parent = nullptr);
    QPushButton *laterButton() const { return m_later; } // null when forced
    QPushButton *updateButton() const { return m_update; }
    WrappedText *notes() const { return m_notes; }
    QScrollArea *notesBox() const { return m_box; }

private:
    QPushButton *m_later = nullptr;
    QPushButton *m_update = nullptr;
    WrappedText *m_notes = nullptr;
    QScrollArea *m_box = nullptr;
};

// The body of the "正在下载更新" popup.
class UpdateProgressBody : public QWidget
{
    Q_OBJECT
public:
    UpdateProgressBody(const QString &fileName, bool mobile, QWidget *parent = nullptr);
    void setProgress(double progress);
    QProgressBar *bar() const { return m_bar; }
    QLabel *percentLabel() const { return m_percent; }
    QLabel *fileLabel() const { return m_file; }

    // "37%": progress × 100 limited to 0–100, no decimals.
    static QString percentText(double progress);

private:
    QProgressBar *m_bar;
    QLabel *m_percent;
    QLabel *m_file = nullptr;
};

// The update views on the app's navigator; registered at start-up.
class WidgetUpdateUi : public UpdateUi
{
public:
    QCoro::Task<bool> showOffer(QObject *context, UpdateOffer offer, bool mobile) override;
    std::unique_ptr<UpdateProgressView> showProgress(QObject *context, QString fileName, bool mobile) override;
    void toast(QObject *context, const QString &text) override;
};
