/*
 * Finds word boundaries two ways. A single position goes through Qt's boundary finder and needs no
 * preparation; a whole text goes through an ICU iterator, which build() makes on a worker and
 * publishes by setting g_ready. After that wordEdges() works on a clone from iterator(), since an
 * iterator carries its own text and position.
 */
#include "utils/text_words.h"

#include "utils/background_pool.h"
#include "utils/per_thread.h"

#include <QDebug>
#include <QMutex>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace {

std::atomic<bool> g_ready{false};

// Built on a worker, with a Chinese text broken once: that loads the dictionary, which every
// copy shares. Read only once g_ready says it is there.
std::unique_ptr<icu::BreakIterator> g_prototype;

void build()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getChinese(), status));
    if (U_FAILURE(status) || !it) {
        qWarning().noquote() << "❌ [Words] ICU word breaks unavailable:" << u_errorName(status);
        return;
    }
    const icu::UnicodeString sample = icu::UnicodeString::fromUTF8("消息已发送");
    it->setText(sample);
    while (it->next() != icu::BreakIterator::DONE) {
    }
    g_prototype = std::move(it);
    // Set last: the release pairs with the acquire in wordsReady(), so a thread that reads true
    // also sees g_prototype filled. After a failure it stays false, and call_once does not try
    // again.
    g_ready.store(true, std::memory_order_release);
}

icu::BreakIterator *iterator()
{
    static PerThread<std::unique_ptr<icu::BreakIterator>> own;
    return own.get([] {
               static QMutex cloning;
               QMutexLocker lock(&cloning);
               // Needs g_prototype, so callers check wordsReady() first. The lock is one for all
               // threads.
               return std::unique_ptr<icu::BreakIterator>(g_prototype->clone());
           }).get();
}

} // namespace

QPair<int, int> textwords::wordAround(const QString &text, int pos)
{
    if (text.isEmpty())
        return {0, 0};
    pos = std::clamp(pos, 0, int(text.size()) - 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    // Searching back from pos + 1 keeps a word that starts exactly at pos: in "ab cd", pos 3 gives
    // 3 here and 5 below, so {3, 5}.
    finder.setPosition(pos + 1);
    int start = int(finder.toPreviousBoundary());
    finder.setPosition(pos);
    int end = int(finder.toNextBoundary());
    if (start < 0 || start > pos)
        start = pos;
    if (end <= pos)
        end = pos + 1;
    return {start, end};
}

void textwords::prepareInBackground()
{
    static std::once_flag started;
    std::call_once(started, [] { backgroundPool()->start(build); });
}

bool textwords::wordsReady() { return g_ready.load(std::memory_order_acquire); }

QList<int> textwords::wordEdges(const QString &text)
{
    if (!wordsReady() || text.size() > kMaxWordText)
        return {};
    icu::BreakIterator *it = iterator();
    if (!it)
        return {};
    // The iterator refers to this string while it walks, so it must outlive the loop.
    const icu::UnicodeString u(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    it->setText(u);
    QList<int> edges;
    for (int32_t at = it->first(); at != icu::BreakIterator::DONE; at = it->next())
        edges.append(int(at));
    return edges;
}
