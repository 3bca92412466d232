// Built with the media libraries linked, so that a name in the tables of
// platform/media_library.h that the libraries lack fails the build, not the first sound.
#include "platform/media_library.h"

#include <iterator>

int main()
{
#define JIXUN_ADDRESS(fn) reinterpret_cast<const void *>(&::fn),
    const void *const all[] = {JIXUN_MPV_FUNCTIONS(JIXUN_ADDRESS) JIXUN_AV_FUNCTIONS(JIXUN_ADDRESS)};
#undef JIXUN_ADDRESS
    int missing = 0;
    for (const void *address : all)
        missing += address == nullptr;
    return missing;
}
