// A library whose loading lasts until the test that opens it lets it end: its constructor
// runs inside the dynamic loader's lock, as a big library's loading (libmpv's) does. It says
// it is loading by a byte on the descriptor JIXUN_SLOW_LOAD_OUT and waits for one on
// JIXUN_SLOW_LOAD_IN.
#include <cstdlib>
#include <unistd.h>

namespace {

__attribute__((constructor)) void holdTheLoading()
{
    const char *in = std::getenv("JIXUN_SLOW_LOAD_IN");
    const char *out = std::getenv("JIXUN_SLOW_LOAD_OUT");
    if (!in || !out)
        return;
    char c = 1;
    if (write(std::atoi(out), &c, 1) == 1)
        (void)!read(std::atoi(in), &c, 1);
}

} // namespace
