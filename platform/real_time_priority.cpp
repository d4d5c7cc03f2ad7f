#include "platform/real_time_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>

namespace vorlantic {

bool requestRealTimePriority() noexcept {
  const int highest = sched_get_priority_max(SCHED_FIFO);
  const int lowest = sched_get_priority_min(SCHED_FIFO);
  int priority = std::clamp((lowest + highest) / 2, lowest, highest);
  sched_param param{};
  param.sched_priority = priority;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return true;
  // An unprivileged user may be allowed a lower real-time priority.
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) return false;
  priority =
      std::clamp(static_cast<int>(std::min<rlim_t>(limit.rlim_cur, priority)), lowest, highest);
  param.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

}  // namespace vorlantic
