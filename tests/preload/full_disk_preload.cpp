// Put into the real program (LD_PRELOAD) by the tests that run it: its database writes fail
// as on a full disk while the file named by JIXUN_FULL_DISK_FLAG stands.
#include "full_disk.h"

#include <cstdlib>

namespace {

struct Install
{
    Install()
    {
        if (const char *flag = std::getenv("JIXUN_FULL_DISK_FLAG")) {
            fulldisk::followFlagFile(flag);
            fulldisk::install();
        }
    }
} g_install;

} // namespace
