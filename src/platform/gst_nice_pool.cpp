/*
 * Runs a pipeline's streaming threads at a lowered priority. The bus's sync handler runs in the
 * thread that posts a message, so a task announced as created gets this pool before it has a
 * thread. The pool then starts a fresh thread for each push, which lowers its own niceness before
 * it enters the task's function.
 */
#include "platform/gst_nice_pool.h"

#include <QtGlobal>
#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>

namespace {

// Below the window's thread by this much, whatever niceness the program was started with.
constexpr int kNiceness = 10;
constexpr int kLowest = 19;

struct NicePool
{
    GstTaskPool parent;
};
struct NicePoolClass
{
    GstTaskPoolClass parent_class;
};

G_DEFINE_TYPE(NicePool, nice_pool, GST_TYPE_TASK_POOL)

struct TaskStart
{
    GstTaskPoolFunction func;
    gpointer data;
};

gpointer runNiceTask(gpointer start)
{
    const TaskStart s = *static_cast<TaskStart *>(start);
    delete static_cast<TaskStart *>(start);
    gstnice::lowerCurrentThread();
    s.func(s.data);
    return nullptr;
}

gpointer nicePoolPush(GstTaskPool *, GstTaskPoolFunction func, gpointer data, GError **error)
{
    // The new thread owns this record and deletes it; if no thread was made, it is deleted here.
    auto *start = new TaskStart{func, data};
    GThread *thread = g_thread_try_new("video-compress", runNiceTask, start, error);
    if (!thread)
        delete start;
    return thread;
}

void nicePoolJoin(GstTaskPool *, gpointer id)
{
    // Joining also releases the handle that push returned.
    if (id)
        g_thread_join(static_cast<GThread *>(id));
}

// Left empty on purpose: the base class would set up shared threads here, which push never uses.
void nicePoolPrepare(GstTaskPool *, GError **) {}
void nicePoolCleanup(GstTaskPool *) {}

void nice_pool_class_init(NicePoolClass *klass)
{
    GstTaskPoolClass *pool = GST_TASK_POOL_CLASS(klass);
    pool->prepare = nicePoolPrepare;
    pool->cleanup = nicePoolCleanup;
    pool->push = nicePoolPush;
    pool->join = nicePoolJoin;
}

void nice_pool_init(NicePool *) {}

GstBusSyncReply onSyncMessage(GstBus *, GstMessage *message, gpointer pool)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STREAM_STATUS) {
        GstStreamStatusType type;
        GstElement *owner = nullptr;
        gst_message_parse_stream_status(message, &type, &owner);
        const GValue *value = gst_message_get_stream_status_object(message);
        if (type == GST_STREAM_STATUS_TYPE_CREATE && value && G_VALUE_HOLDS_OBJECT(value))
            if (GstTask *task = GST_TASK(g_value_get_object(value)))
                gst_task_set_pool(task, static_cast<GstTaskPool *>(pool));
    }
    // Passed on, so the message still reaches the bus's queue.
    return GST_BUS_PASS;
}

} // namespace

namespace gstnice {

GstTaskPool *newPool()
{
    return GST_TASK_POOL(g_object_new(nice_pool_get_type(), nullptr));
}

void useForStreaming(GstBus *bus, GstTaskPool *pool)
{
    gst_bus_set_sync_handler(bus, onSyncMessage, pool, nullptr);
}

void lowerCurrentThread()
{
#ifdef Q_OS_LINUX
    // Relative to the process's main thread (the window's): a program started with `nice`
    // would otherwise run its encoder level with its window. Never raised: a thread made
    // by one already lowered keeps its level.
    errno = 0;
    // -1 is also a valid niceness: only errno, cleared beforehand, tells it from a failure.
    const int window = getpriority(PRIO_PROCESS, id_t(::getpid()));
    if (window == -1 && errno != 0)
        return;
    // Linux keeps niceness per thread, so a thread id here changes that thread alone.
    const id_t self = id_t(::gettid());
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, self);
    // A window at 0 gives 10; one at 12 gives 22, held to 19.
    const int lowered = std::min(kLowest, window + kNiceness);
    if ((now != -1 || errno == 0) && now >= lowered)
        return;
    setpriority(PRIO_PROCESS, self, lowered);
#endif
}

} // namespace gstnice
