// What the render log line records of the calling thread: its kernel thread
// id, its name and a priority class in the host's words.
//
// Linux has no quality-of-service classes, so the class is read from the
// thread's scheduling policy and nice value: a real-time policy is "user
// interactive"; the normal policy maps nice below 0 to "user initiated", 0
// to "default", 1 to 9 to "utility" and 10 or more to "background"; the
// batch policy is "utility" below nice 10 and "background" from there; the
// idle policy is "background"; anything else, or a value that cannot be
// read, is "unspecified". Any thread may call.
#pragma once

#include <cstdint>
#include <string>

namespace qvofx {

// The class for a scheduling policy (SCHED_*, without SCHED_RESET_ON_FORK)
// and a nice value; a negative policy means it could not be read.
std::string priority_class(int policy, int nice);

// The calling thread's class, followed by ", main thread" on the process's
// main thread.
std::string thread_priority();

// The calling thread's kernel id.
uint32_t thread_number();

// The calling thread's name (at most 63 bytes); empty when it has none.
std::string thread_name();

}  // namespace qvofx
