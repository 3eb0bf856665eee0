// Thread priorities and the engine's rounding mode.
#include <fenv.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/base/base.h"

namespace {
// Nice values for the Windows priority levels; raising above normal usually needs
// privileges the programs do not have, and then the thread simply stays where it is.
int NiceFor(int priority) {
  if (priority <= THREAD_PRIORITY_IDLE) return 19;
  if (priority >= THREAD_PRIORITY_TIME_CRITICAL) return -20;
  switch (priority) {
    case THREAD_PRIORITY_LOWEST:
      return 10;
    case THREAD_PRIORITY_BELOW_NORMAL:
      return 5;
    case THREAD_PRIORITY_ABOVE_NORMAL:
      return -5;
    case THREAD_PRIORITY_HIGHEST:
      return -10;
    default:
      return priority < 0 ? 10 : priority > 0 ? -10 : 0;
  }
}
}  // namespace

void SetCurrentThreadPriority(int priority) {
  // On Linux the nice value belongs to the thread named by its id.
  (void)setpriority(PRIO_PROCESS, id_t(gettid()), NiceFor(priority));
}

void SetFpuChopRounding() { fesetround(FE_TOWARDZERO); }
