#pragma once
// Reads the system clipboard for a paste, and the data of a drop from another program,
// without the UI thread waiting on another program. Qt asks the owner on the calling thread
// and waits for its answer: an owner that stops answering (a stopped or hung program) froze
// the window for as long as it hung. On X11 the owner is asked on a thread of the read's own,
// through a connection of its own to the X server; an owner gets kAnswerMs per answer and
// kReadMs for the whole transfer, however it sends it (a text trickling in pieces is no
// answer either). A read can be cancelled (Esc), and every read under way is cancelled when
// the application quits: the exit never waits on another program. What this process owns
// itself, and platforms that answer in-process, are read through Qt.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

namespace clipboardreader {

// X11's selections: Ctrl+V's, the middle click's, and the one a drag's data is asked through.
enum class Source { Clipboard, Selection, Drag };

enum Part { Text = 1, Image = 2, Urls = 4 };

struct Content {
    bool answered = true;   // false: the owner did not give it in time, or the read was cancelled
    bool cancelled = false; // the read was cancelled (nothing to tell the user)
    QString text;           // the text, if asked for and there is one in a text type
    QByteArray image;       // a picture as PNG (the owner's own PNG bytes when it offers them)
    QList<QUrl> urls;       // the dropped addresses (text/uri-list), if asked for
};

// Stops a read under way; any thread. A read given none can only end by itself.
class Cancel
{
public:
    Cancel();
    ~Cancel();
    Cancel(const Cancel &) = delete;
    Cancel &operator=(const Cancel &) = delete;
    void cancel();
    bool isCancelled() const;
    int fd() const { return m_fd; } // readable once cancelled

private:
    int m_fd = -1;
};

// The most an owner is waited for, per answer and for the whole transfer.
inline constexpr int kAnswerMs = 2000;
inline constexpr int kReadMs = 4000;
// What is taken of an owner's text and picture at most; more counts as none.
inline constexpr qint64 kMaxTextBytes = 64 * 1024 * 1024;
inline constexpr qint64 kMaxImageBytes = 40 * 1024 * 1024;

// What the clipboard holds of `parts` (a mask of Part). `time` is the X server time the
// data is asked for (a drop's), 0 for now.
QCoro::Task<Content> read(int parts, Source source = Source::Clipboard, std::shared_ptr<Cancel> cancel = {},
                          quint32 time = 0);

// Reads on their own threads that have not ended yet (tests).
int readsUnderWay();

// What a paste says when the owner did not answer.
inline QString noAnswerText() { return QStringLiteral("剪贴板无响应"); }

} // namespace clipboardreader
