#include "platform/user/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace nvc {

bool RaiseCurrentThreadPriority() {
    // On Linux a nice value set with a thread id applies to that thread alone.
    const auto tid = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0) return false;
    return ::setpriority(PRIO_PROCESS, tid, current - 2) == 0;
}

}  // namespace nvc
