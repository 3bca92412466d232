#pragma once
#include "features/moments/media_picker_page.h"
#include "features/moments/models/moments_models.h"
#include "widgets/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>
#include <memory>

class MobileAppBar;
class MomentsMediaGrid;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class Spinner;

// "发表朋友圈": the compose page of a moment (text, up to nine pictures or one video, who
// may see it). After a successful publish it pops a QVariantMap: "id" (qint64), "text",
// "images" (QStringList), "video" (QString, or an invalid QVariant when there is none),
// "visibility" (its name), "includeUserIds" and "excludeUserIds" (QList<qint64>). Left in
// any other way it pops nothing.
class MomentsPublishPage : public QWidget, public BackGuard
{
    Q_OBJECT
public:
    explicit MomentsPublishPage(QWidget *parent = nullptr);

    static constexpr int kMaxImages = 9;
    static constexpr int kImageWorkers = 3;

    // Adds picked items under the page's rules; the toast to show, or an empty text.
    static QString addPicked(QList<MomentMedia> &media, const QList<PickedMedia> &picked);

    const QList<MomentMedia> &media() const { return m_media; }
    MomentVisibility visibility() const { return m_visibility; }
    QList<qint64> excludeIds() const { return m_exclude; }
    QList<qint64> includeIds() const { return m_include; }
    bool isPosting() const { return m_posting; }
    bool canPost() const;
    QPlainTextEdit *textEdit() const { return m_text; }
    MomentsMediaGrid *mediaGrid() const { return m_grid; }
    QPushButton *postButton() const { return m_postButton; }
    QLabel *visibilityLabel() const { return m_visibilityLabel; }

    // The steps behind the page's controls.
    void addMedia(const QList<PickedMedia> &picked);
    void removeMedia(int index);
    QCoro::Task<void> openPickMenu();
    QCoro::Task<void> openVisibilityPicker();
    QCoro::Task<void> post();

    bool allowUserBack() override;

private:
    struct ImageUploads;
    static QCoro::Task<void> imageWorker(std::shared_ptr<ImageUploads> job);
    // The addresses in list order; raises when any picture fails.
    static QCoro::Task<QStringList> uploadImages(QStringList paths);
    QCoro::Task<void> confirmLeave();
    void setPosting(bool on);
    void refresh();
    void fitText();

    MobileAppBar *m_bar;
    QPushButton *m_postButton;
    Spinner *m_spinner;
    QPlainTextEdit *m_text;
    MomentsMediaGrid *m_grid;
    QLabel *m_visibilityLabel;

    QList<MomentMedia> m_media;
    bool m_posting = false;
    MomentVisibility m_visibility = MomentVisibility::Public;
    QList<qint64> m_exclude; // in the order chosen
    QList<qint64> m_include;
};
