#include "features_desktop/auth/scan_login_page.h"

#include "widgets/theme.h"

#include <QLabel>
#include <QVBoxLayout>

ScanLoginPage::ScanLoginPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ScanLoginPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::color(Theme::kWindowBackground));
    setPalette(pal);

    auto *lay = new QVBoxLayout(this);
    lay->addStretch(1);
    auto *title = new QLabel(QStringLiteral("霁讯"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size:24px;font-weight:600;color:#222;"));
    lay->addWidget(title);

    m_qr = new QLabel(this);
    m_qr->setFixedSize(200, 200);
    m_qr->setAlignment(Qt::AlignCenter);
    m_qr->setStyleSheet(QStringLiteral("background:#F5F5F5;border-radius:8px;color:#999;"));
    m_qr->setText(QStringLiteral("正在获取二维码…"));
    lay->addWidget(m_qr, 0, Qt::AlignHCenter);

    m_hint = new QLabel(QStringLiteral("请使用手机霁讯扫码登录"), this);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setStyleSheet(QStringLiteral("color:#666;font-size:14px;"));
    lay->addWidget(m_hint);
    lay->addStretch(2);
}
