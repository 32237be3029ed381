/*
 * Describes the calling thread for the log by asking the kernel for its id, policy and nice value.
 * thread_priority gathers the values and priority_class turns them into words without any system
 * call, so the mapping can be used with arbitrary inputs.
 */
#include "glue/render_thread.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qvofx {

std::string priority_class(int policy, int nice) {
  switch (policy) {
    case SCHED_FIFO:
    case SCHED_RR:
#ifdef SCHED_DEADLINE
    case SCHED_DEADLINE:
#endif
      return "user interactive";
    case SCHED_OTHER:
      if (nice < 0) return "user initiated";
      if (nice == 0) return "default";
      return nice < 10 ? "utility" : "background";
    case SCHED_BATCH:
      return nice < 10 ? "utility" : "background";
    case SCHED_IDLE:
      return "background";
    default:
      return "unspecified";
  }
}

uint32_t thread_number() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

std::string thread_priority() {
  const pid_t tid = static_cast<pid_t>(thread_number());
  int policy = ::sched_getscheduler(tid);
  // The kernel may report this flag mixed into the policy; left in, it would match no case and
  // read as "unspecified".
  if (policy >= 0) policy &= ~SCHED_RESET_ON_FORK;
  // -1 is a valid nice value, so only errno tells a failure.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  // A negative policy falls to the default case, so the nice value is then ignored.
  if (errno != 0) policy = -1;
  std::string text = priority_class(policy, nice);
  // On Linux the main thread's id equals the process id.
  if (tid == ::getpid()) text += ", main thread";
  return text;
}

std::string thread_name() {
  char name[64] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

}  // namespace qvofx
