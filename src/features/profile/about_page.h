#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class SettingCell;

// 关于: the logo, "霁讯" and the version; 检查更新 (a red dot while the silent check made
// when the page opened found a newer version), 用户协议 and 隐私政策; the copyright lines.
class AboutPage : public QWidget
{
    Q_OBJECT
public:
    explicit AboutPage(QWidget *parent = nullptr);

    QString versionText() const;
    bool showsUpdateDot() const;
    SettingCell *row(const QString &title) const;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void loadVersion();
    QCoro::Task<void> checkSilentUpdate();

    QLabel *m_version;
    QWidget *m_dot;
    bool m_checked = false;
};
