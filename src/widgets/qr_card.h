#pragma once
#include <QCoro/QCoroTask>
#include <QColor>
#include <QImage>
#include <QWidget>

class LetterAvatar;

// A QR code on a white rounded card with the owner's avatar over its centre: the user and
// group QR cards, drawn on screen and saved as PNG.
class QrCard : public QWidget
{
    Q_OBJECT
public:
    struct Style
    {
        int side = 220;   // the code
        int inset = 12;   // white margin around it
        int centre = 42;  // the avatar over the code's centre
        qreal radius = 10;
        QColor border = QColor(0xE6, 0xE6, 0xE6);
    };

    // `name` and `avatar` make the centre avatar (a picture for a web address, else the
    // name's letter disc).
    QrCard(const QString &text, const QString &name, const QString &avatar, const Style &style, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    LetterAvatar *centreAvatar() const { return m_avatar; }

    struct Saved
    {
        QString path;  // empty: cancelled or failed
        QString error; // why writing failed
    };
    // Asks the system's save dialog ("保存二维码", PNG only) for a path, offering `fileName`,
    // and writes `png` there in one go.
    static QCoro::Task<Saved> saveAs(QWidget *parent, QByteArray png, QString fileName);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Style m_style;
    QString m_text;
    QImage m_code;
    LetterAvatar *m_avatar;
};
