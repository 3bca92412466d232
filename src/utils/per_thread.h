#pragma once
// One object per thread, made on the thread's first use and deleted when the thread ends.
// Used instead of a `thread_local` with a destructor: the first use of one of those registers
// the destructor under the dynamic loader's lock, which a worker opening a library holds for
// the whole load (libmpv's ~200 libraries: 100 ms and more), and the window's thread would
// wait for it. QThreadStorage keeps its objects without the loader.
#include <QThreadStorage>

template<typename T>
class PerThread
{
public:
    // This thread's object, made by `make()` (T's default when none) on its first use here.
    template<typename Make>
    T &get(Make make)
    {
        if (!m_storage.hasLocalData())
            m_storage.setLocalData(new T(make()));
        return *m_storage.localData();
    }
    T &get()
    {
        return get([] { return T(); });
    }

private:
    QThreadStorage<T *> m_storage;
};
