/*
 * Lets the user compose a moment, uploads its media and pops the published result to the page that
 * opened it. Edits change m_media, m_visibility and the two id lists, and refresh() then derives
 * the state of the controls from them. post() copies that state into a draft, locks the page
 * through setPosting(), uploads pictures with a few parallel workers or a video on its own, and
 * creates the moment last. The steps that wait are coroutines, and after a wait they check that
 * the page is still open before touching it.
 */
#include "features/moments/moments_publish_page.h"

#include "core/api/moments_api.h"
#include "core/auth/auth_store.h"
#include "features/moments/friend_select_page.h"
#include "features/moments/moments_cards.h"
#include "features/moments/moments_media_grid.h"
#include "features/moments/oss/oss_upload_pure.h"
#include "features/moments/visibility_select_page.h"
#include "widgets/confirm_dialog.h"
#include "widgets/mobile_app_bar.h"
#include "widgets/mobile_icons.h"
#include "widgets/mobile_page.h"
#include "widgets/pc/thin_scroll_bar.h"
#include "widgets/pressable.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/top_toast.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kTextPx = 16;
constexpr int kMinLines = 4;
constexpr int kMaxLines = 6;

int countOf(const QList<MomentMedia> &media, MomentMediaType type)
{
    return int(std::count_if(media.begin(), media.end(), [type](const MomentMedia &m) { return m.type == type; }));
}

// The path is the identity of an item: the same file picked twice counts as a duplicate.
bool holdsPath(const QList<MomentMedia> &media, const QString &path)
{
    return std::any_of(media.begin(), media.end(), [&path](const MomentMedia &m) { return m.path == path; });
}

} // namespace

// Shared by the workers of one uploadImages() call and kept alive by their shared_ptr. Each path
// has its own slot in urls, so the result keeps the list order whichever upload ends first. next
// is the index of the first picture no worker has taken yet.
struct MomentsPublishPage::ImageUploads {
    QStringList paths;
    QList<std::optional<QString>> urls;
    int next = 0;
    QString failure; // the first
};

MomentsPublishPage::MomentsPublishPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MomentsPublishPage"));
    MobileAppBar::Style style;
    style.titlePx = 17;
    style.titleBold = true;
    m_bar = new MobileAppBar(QStringLiteral("发表朋友圈"), style);
    m_bar->leadingButton()->setToolTip(QStringLiteral("返回"));
    auto *trailing = new QWidget(m_bar);
    auto *tl = new QHBoxLayout(trailing);
    tl->setContentsMargins(0, 0, 6, 0);
    m_postButton = new QPushButton(QStringLiteral("发布"), trailing);
    m_postButton->setObjectName(QStringLiteral("postButton"));
    m_postButton->setCursor(Qt::PointingHandCursor);
    m_postButton->setFocusPolicy(Qt::NoFocus);
    m_postButton->setStyleSheet(QStringLiteral(
        "QPushButton{border:none;background:transparent;color:#07C160;font-size:16px;font-weight:600;padding:6px 10px;}"
        "QPushButton:pressed{background:rgba(0,0,0,0.05);border-radius:6px;}"
        "QPushButton:disabled{color:#BDBDBD;}"));
    // The lambda drops the returned task. A QCoro task starts at once and runs on without its
    // handle, so nobody has to await it here.
    connect(m_postButton, &QPushButton::clicked, this, [this] { post(); });
    tl->addWidget(m_postButton);
    m_spinner = new Spinner(16, Theme::color(Theme::kGreen), trailing);
    m_spinner->setObjectName(QStringLiteral("postSpinner"));
    m_spinner->hide();
    tl->addWidget(m_spinner);
    tl->addSpacing(0);
    m_bar->addAction(trailing);

    const QColor ground = Theme::color(Theme::kPageBackground);
    QVBoxLayout *col = mobilepage::column(this, ground, m_bar);
    QWidget *body = mobilepage::scrollingBody(col, ground);
    auto *lay = new QVBoxLayout(body);
    const int m = momentscards::kPageMargin;
    lay->setContentsMargins(m, m, m, m);
    lay->setSpacing(m);

    // Text: four lines high, growing to six, no length limit.
    QVBoxLayout *textRows = nullptr;
    QWidget *textCard = momentscards::card(body, &textRows);
    textRows->setContentsMargins(12, 10, 12, 10);
    m_text = new QPlainTextEdit(textCard);
    m_text->setObjectName(QStringLiteral("momentText"));
    m_text->setPlaceholderText(QStringLiteral("这一刻的想法..."));
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleThinScrollBar(m_text);
    QFont tf = m_text->font();
    tf.setPixelSize(kTextPx);
    m_text->setFont(tf);
    m_text->setStyleSheet(QStringLiteral("QPlainTextEdit{background:transparent;color:#1F1F1F;}"));
    m_text->document()->setDocumentMargin(2);
    // Typing can change both the height needed and whether there is anything to post, so both are
    // worked out again on each change.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        fitText();
        refresh();
    });
    textRows->addWidget(m_text);
    lay->addWidget(textCard);

    QVBoxLayout *mediaRows = nullptr;
    QWidget *mediaCard = momentscards::card(body, &mediaRows);
    mediaRows->setContentsMargins(12, 12, 12, 12);
    m_grid = new MomentsMediaGrid(mediaCard);
    connect(m_grid, &MomentsMediaGrid::addRequested, this, [this] { openPickMenu(); });
    connect(m_grid, &MomentsMediaGrid::removeRequested, this, &MomentsPublishPage::removeMedia);
    mediaRows->addWidget(m_grid);
    lay->addWidget(mediaCard);

    QVBoxLayout *visRows = nullptr;
    QWidget *visCard = momentscards::card(body, &visRows);
    auto *visRow = new Pressable(visCard);
    visRow->setObjectName(QStringLiteral("visibilityRow"));
    visRow->setPressedShade(Theme::color(Theme::kPressShade));
    visRow->setCursor(Qt::PointingHandCursor);
    visRow->setAccessibleName(QStringLiteral("谁可以看"));
    auto *vl = new QHBoxLayout(visRow);
    vl->setContentsMargins(16, 15, 12, 15);
    vl->setSpacing(10);
    auto *lock = new QLabel(visRow);
    lock->setPixmap(mobileIcon(MobileIcon::Lock, 20, QColor(0x61, 0x61, 0x61)));
    vl->addWidget(lock);
    auto *who = new QLabel(QStringLiteral("谁可以看"), visRow);
    who->setStyleSheet(QStringLiteral("color:#1F1F1F;font-size:16px;"));
    vl->addWidget(who, 1);
    m_visibilityLabel = new QLabel(visRow);
    m_visibilityLabel->setObjectName(QStringLiteral("visibilityLabel"));
    m_visibilityLabel->setStyleSheet(QStringLiteral("color:#9E9E9E;font-size:14px;"));
    vl->addWidget(m_visibilityLabel);
    auto *chevron = new QLabel(visRow);
    chevron->setPixmap(mobileIcon(MobileIcon::ChevronRight, 18, QColor(0xBD, 0xBD, 0xBD)));
    vl->addWidget(chevron);
    visRow->setOnTap([this] { openVisibilityPicker(); });
    visRows->addWidget(visRow);
    lay->addWidget(visCard);
    lay->addStretch(1);

    // No textChanged has fired yet, so the starting height and the disabled post button have to be
    // set here.
    fitText();
    refresh();
}

bool MomentsPublishPage::canPost() const
{
    // Whitespace alone does not count as text, but a single picture or video is enough without
    // any.
    return !m_posting && (!m_text->toPlainText().trimmed().isEmpty() || !m_media.isEmpty());
}

void MomentsPublishPage::refresh()
{
    const bool hasVideo = countOf(m_media, MomentMediaType::Video) > 0;
    // The add tile goes away with the first video or the ninth picture: 8 pictures still show it,
    // 9 do not.
    const bool showAdd = !hasVideo && countOf(m_media, MomentMediaType::Image) < kMaxImages;
    m_grid->setMedia(m_media, showAdd, m_posting);
    m_postButton->setVisible(!m_posting);
    m_spinner->setVisible(m_posting);
    m_postButton->setEnabled(canPost());
    m_visibilityLabel->setText(VisibilitySelectPage::label(m_visibility, int(m_exclude.size()), int(m_include.size())));
}

void MomentsPublishPage::fitText()
{
    // A plain text document measures its height in lines (wrapped lines included).
    const int lines = std::clamp(int(m_text->document()->size().height()), kMinLines, kMaxLines);
    const int lineHeight = QFontMetrics(m_text->font()).lineSpacing();
    // The fixed height must also cover the document margin above and below and the frame. With a
    // margin of 2, no frame and a line spacing of 20, one line of text counts as 4 lines and gives
    // 4 * 20 + 4 + 2 = 86 pixels. Ten lines count as 6, and the rest scrolls.
    const int frame = int(2 * m_text->document()->documentMargin()) + 2 * m_text->frameWidth();
    m_text->setFixedHeight(lines * lineHeight + frame + 2);
}

void MomentsPublishPage::setPosting(bool on)
{
    // The flag must change before refresh(), which reads it to swap the button for the spinner and
    // to update the grid. It also makes removeMedia(), the two pickers and a second post() return
    // early.
    m_posting = on;
    m_text->setReadOnly(on);
    refresh();
}

// Changes the list in place and touches no page, so it can be called without one. A refusal leaves
// the list as it was; hitting the limit or a duplicate is no refusal and returns an empty text.
QString MomentsPublishPage::addPicked(QList<MomentMedia> &media, const QList<PickedMedia> &picked)
{
    const auto isVideo = [](const PickedMedia &p) { return p.kind == PickedMediaType::Video; };
    const bool pickedVideo = std::any_of(picked.begin(), picked.end(), isVideo);
    // all_of is true for an empty list, so picking nothing counts as neither picture nor video and
    // is never refused. Both refusals below look at what the list held before this pick.
    const bool pickedImage = !std::all_of(picked.begin(), picked.end(), isVideo);
    if (countOf(media, MomentMediaType::Image) > 0 && pickedVideo)
        return QStringLiteral("已选图片，不能再选择视频");
    if (countOf(media, MomentMediaType::Video) > 0 && pickedImage)
        return QStringLiteral("已选视频，不能再选择图片");
    for (const PickedMedia &p : picked) {
        const MomentMedia item{isVideo(p) ? MomentMediaType::Video : MomentMediaType::Image, p.path};
        // Duplicates are skipped before the limit is tested, so they use up no place. With 7
        // pictures held and 4 new ones picked, two are added and the third meets the limit of 9.
        if (holdsPath(media, item.path))
            continue;
        if (item.type == MomentMediaType::Image && countOf(media, MomentMediaType::Image) >= kMaxImages)
            break; // the rest is dropped
        if (item.type == MomentMediaType::Video && countOf(media, MomentMediaType::Video) > 0)
            continue;
        media.append(item);
    }
    return QString();
}

void MomentsPublishPage::addMedia(const QList<PickedMedia> &picked)
{
    const QString refusal = addPicked(m_media, picked);
    if (!refusal.isEmpty())
        TopToast::show(this, refusal);
    refresh();
}

void MomentsPublishPage::removeMedia(int index)
{
    // An index outside the list is ignored. While posting, the list stays as it was when the draft
    // was made.
    if (m_posting || index < 0 || index >= m_media.size())
        return;
    m_media.removeAt(index);
    refresh();
}

QCoro::Task<void> MomentsPublishPage::openPickMenu()
{
    if (m_posting)
        co_return;
    QPointer<MomentsPublishPage> self(this);
    const bool hasVideo = countOf(m_media, MomentMediaType::Video) > 0;
    // The picker is told how many may still be added: with 4 pictures held that is 9 - 4 = 5. With
    // a video held it is 1.
    const int maxCount = hasVideo ? 1 : kMaxImages - countOf(m_media, MomentMediaType::Image);
    // The picker calls this later, so it holds a QPointer instead of a bare this and adds the
    // items only while the page is still open.
    auto onPicked = [self](const QList<PickedMedia> &items) {
        if (AppNavigator::isOpen(self))
            self->addMedia(items);
    };
    auto *picker = new MediaPickerPage(onPicked, maxCount, hasVideo ? 0 : 1, QStringLiteral("照片和视频"));
    auto wait = AppNavigator::of(this)->pushForResult(picker);
    co_await std::move(wait);
}

QCoro::Task<void> MomentsPublishPage::openVisibilityPicker()
{
    if (m_posting)
        co_return;
    QPointer<MomentsPublishPage> self(this);
    AppNavigator *nav = AppNavigator::of(this);
    auto chooseRule = nav->pushForResult(new VisibilitySelectPage(m_visibility, int(m_exclude.size()), int(m_include.size())));
    const QVariant rule = co_await std::move(chooseRule);
    // An invalid result means no rule was chosen, and the previous rule and lists stay untouched.
    if (!AppNavigator::isOpen(self) || !rule.isValid())
        co_return;
    m_visibility = MomentVisibility(rule.toInt());
    // At most one id list survives, the one that belongs to the rule. Going from ExcludeSome with
    // three friends to IncludeSome empties the exclude list; choosing ExcludeSome again keeps the
    // three as the starting selection below.
    if (m_visibility != MomentVisibility::ExcludeSome)
        m_exclude.clear();
    if (m_visibility != MomentVisibility::IncludeSome)
        m_include.clear();
    refresh();
    if (m_visibility != MomentVisibility::ExcludeSome && m_visibility != MomentVisibility::IncludeSome)
        co_return;
    const bool exclude = m_visibility == MomentVisibility::ExcludeSome;
    auto chooseFriends = nav->pushForResult(new FriendSelectPage(exclude ? m_exclude : m_include));
    const QVariant ids = co_await std::move(chooseFriends);
    // The rule is already in force at this point. Leaving the friend list without a result keeps
    // that rule together with the ids it had.
    if (!AppNavigator::isOpen(self) || !ids.isValid())
        co_return;
    (exclude ? m_exclude : m_include) = ids.value<QList<qint64>>();
    refresh();
}

QCoro::Task<void> MomentsPublishPage::imageWorker(std::shared_ptr<ImageUploads> job)
{
    while (job->next < job->paths.size()) {
        // Taking the index and advancing next happen with no co_await between them, so no other
        // worker can take the same picture. With 5 pictures and 3 workers, 0, 1 and 2 go first,
        // and whichever worker finishes first takes 3.
        const int index = job->next++;
        // Errors are caught here and kept as text. If one escaped, uploadImages() would end at its
        // first co_await while other workers were still uploading.
        try {
            auto upload = OssUploadPure::upload(job->paths.at(index), OssUploadPure::imageKey(index), QStringLiteral("image"));
            const std::optional<QString> url = co_await std::move(upload);
            if (!url) {
                // Only the first failure is kept, since later ones must not replace it. The
                // message counts from 1, so index 0 is reported as picture 1.
                if (job->failure.isEmpty())
                    job->failure = QStringLiteral("第 %1 张图片上传失败").arg(index + 1);
                co_return;
            }
            job->urls[index] = *url;
        } catch (const std::exception &e) {
            if (job->failure.isEmpty())
                job->failure = QString::fromUtf8(e.what());
            co_return;
        }
    }
}

QCoro::Task<QStringList> MomentsPublishPage::uploadImages(QStringList paths)
{
    if (paths.isEmpty())
        co_return QStringList();
    auto job = std::make_shared<ImageUploads>();
    job->paths = paths;
    job->urls.resize(paths.size());
    std::vector<QCoro::Task<void>> workers;
    // Each task runs up to its first wait as soon as it is created, so the uploads overlap, and
    // the loop below only collects their ends. With one picture, the second and third workers find
    // next at 1 and finish at once.
    for (int i = 0; i < kImageWorkers; ++i)
        workers.push_back(imageWorker(job));
    for (auto &w : workers)
        co_await std::move(w);
    // A failed worker stops; the others finish the remaining pictures before this fails.
    if (!job->failure.isEmpty())
        throw std::runtime_error(job->failure.toStdString());
    QStringList urls;
    for (const auto &u : job->urls)
        if (u)
            urls.append(*u);
    // Catches a slot left empty although failure is empty, for example when an exception carried
    // an empty message. A moment is never created with fewer pictures than were chosen.
    if (urls.size() != paths.size())
        throw std::runtime_error("图片上传未完成");
    co_return urls;
}

QCoro::Task<void> MomentsPublishPage::post()
{
    const QString text = m_text->toPlainText().trimmed();
    if ((text.isEmpty() && m_media.isEmpty()) || m_posting)
        co_return;
    // Last check before anything is uploaded: a list holding both kinds ends here, with the page
    // still editable.
    if (countOf(m_media, MomentMediaType::Image) > 0 && countOf(m_media, MomentMediaType::Video) > 0) {
        TopToast::show(this, QStringLiteral("视频和图片不能同时发布"));
        co_return;
    }
    QPointer<MomentsPublishPage> self(this);
    const qint64 uid = AuthStore::instance().uid();
    QStringList imagePaths;
    QString videoPath;
    for (const MomentMedia &m : m_media) {
        if (m.type == MomentMediaType::Image)
            imagePaths.append(m.path);
        else if (videoPath.isEmpty())
            videoPath = m.path;
    }
    // The draft copies the rule and ids now, so the rest of the work does not depend on the page
    // still existing.
    MomentDraft draft{text, {}, {}, momentvisibility::name(m_visibility), m_include, m_exclude};
    // Must come before the first co_await: a second tap then finds m_posting set and returns
    // instead of publishing twice.
    setPosting(true);

    // Stays empty when the signed-in user changed during the upload, as createMoment is then
    // skipped; the check after the try block treats that as a failure. From here to the isOpen
    // test only locals and static or singleton calls are used, because the page may be closed
    // meanwhile.
    std::optional<qint64> id;
    bool failed = false;
    try {
        auto images = uploadImages(imagePaths);
        draft.images = co_await std::move(images);
        if (!videoPath.isEmpty()) {
            auto upload = OssUploadPure::upload(videoPath, OssUploadPure::videoKey(), QStringLiteral("video"));
            const std::optional<QString> url = co_await std::move(upload);
            if (!url)
                throw std::runtime_error("视频上传失败");
            draft.video = *url;
        }
        // Published only for the user who pressed "发布".
        if (AuthStore::instance().uid() == uid) {
            auto create = MomentsApi::instance().createMoment(draft);
            id = co_await std::move(create);
        }
    } catch (const std::exception &e) {
        failed = true;
        qDebug().noquote() << "❌ 发布朋友圈失败:" << e.what();
    }
    if (!AppNavigator::isOpen(self))
        co_return;
    // The page is unlocked before the outcome is looked at, so after a failure the text and media
    // are still there and can be posted again.
    setPosting(false);
    if (failed || !id) {
        TopToast::show(this, QStringLiteral("发布失败，请重试"));
        co_return;
    }
    QVariantMap result{{QStringLiteral("id"), *id},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("images"), draft.images},
                       {QStringLiteral("video"), draft.video.isEmpty() ? QVariant() : QVariant(draft.video)},
                       {QStringLiteral("visibility"), draft.visibility},
                       {QStringLiteral("includeUserIds"), QVariant::fromValue(draft.includeUserIds)},
                       {QStringLiteral("excludeUserIds"), QVariant::fromValue(draft.excludeUserIds)}};
    AppNavigator::of(this)->popPage(this, result);
}

// Answers the navigator at once, although the dialog is answered later. So with unsaved content it
// returns false, and confirmLeave() pops the page itself if the user agrees. While posting, back
// is refused without asking.
bool MomentsPublishPage::allowUserBack()
{
    if (m_posting)
        return false;
    if (m_text->toPlainText().trimmed().isEmpty() && m_media.isEmpty())
        return true;
    // Asked once at a time: the navigator ignores the user's back while the dialog shows.
    confirmLeave();
    return false;
}

QCoro::Task<void> MomentsPublishPage::confirmLeave()
{
    QPointer<MomentsPublishPage> self(this);
    auto ask = showConfirmDialog(this, QStringLiteral("放弃编辑"), QStringLiteral("内容还没发布，确定退出吗？"),
                                 QStringLiteral("放弃"), true);
    const std::optional<bool> leave = co_await std::move(ask);
    if (!AppNavigator::isOpen(self))
        co_return;
    // A dialog closed without an answer counts as staying.
    if (leave.value_or(false))
        AppNavigator::of(this)->popPage(this);
}
