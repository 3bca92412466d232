#pragma once
#include <QCoro/QCoroTask>
#include <QPixmap>
#include <QSet>
#include <QWidget>

// The round avatar of people and groups: the picture when the address is a web address
// and it loads, otherwise a disc in the name's colour with its letter.
class QPainter;

class LetterAvatar : public QWidget
{
    Q_OBJECT
public:
    LetterAvatar(const QString &name, int size, const QString &avatar = QString(), QWidget *parent = nullptr);

    void setName(const QString &name);
    void setAvatarSize(int size);
    void setAvatar(const QString &avatar); // a different address reloads (and preloads once)

    QString name() const { return m_name; }
    QString letter() const { return m_letter; }
    QString avatarUrl() const { return m_avatarUrl; }
    bool showsPicture() const { return !m_picture.isNull(); }
    bool isLoading() const { return m_loading; }

    // The disc colour of a name: a stable hash of its first 64 UTF-16 units into a nine-colour
    // palette.
    static QColor colorFor(const QString &name);
    static int paletteIndex(const QString &name);
    // The letter disc of a name in `r` (what shows without a picture).
    static void paintDisc(QPainter &p, const QRectF &r, const QString &name);
    static bool isWebAddress(const QString &avatar) { return avatar.startsWith(QLatin1String("http")); }
    // Paints an avatar in `r`: the picture when there is one, else the name's letter disc.
    static void paint(QPainter &p, const QRectF &r, const QString &name, const QPixmap &picture, const QFont &base);
    static QPixmap cachedPicture(const QString &url, int px);

signals:
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();
    void maybePreload();
    QCoro::Task<void> loadPicture(QString url, int size);
    static QPixmap keepPicture(const QString &url, int px, const QImage &img);

    QString m_name;
    QString m_letter;
    int m_size;
    QString m_avatarUrl;
    QPixmap m_picture;
    bool m_loading = false;
};

