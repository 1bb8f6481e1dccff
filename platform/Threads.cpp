// Thread priorities over sched_setscheduler/setpriority; refusals are not errors.
#include "platform/Threads.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

namespace {
// Nice values for the levels below time critical; raising priority above
// normal without privilege fails, which is fine: priorities are best effort.
constexpr int kNiceForLevel[7] = {19, 10, 5, 0, -5, -10, -20};
} // namespace

bool SetThreadPriority(pthread_t Thread, int Level) {
  if (Level < tplIdle || Level > tplTimeCritical) return false;
  if (Level == tplTimeCritical) {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
    if (pthread_setschedparam(Thread, SCHED_FIFO, &param) == 0) return true;
  }
  if (!pthread_equal(Thread, pthread_self())) return false;
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  return setpriority(PRIO_PROCESS, tid, kNiceForLevel[Level]) == 0;
}

} // namespace Platform
