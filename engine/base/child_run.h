// Benchmarks that measure a case in a process of its own: run this program
// again with other arguments and read what it printed.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

namespace qv {

struct ChildRun {
  bool ok = false;  // started, and exited with 0
  std::string out;  // its standard output, whole
  rusage usage{};   // its own CPU times
};

// Runs `path` with `args` (argv[0] first) and `env` (null: this process's
// environment) to its end.
ChildRun run_child(const std::string& path, std::vector<std::string> args,
                   const std::vector<std::string>* env = nullptr);

// This process image's peak resident memory in MiB; -1 when unknown. (A
// child's rusage would count its parent's peak: a spawned child records the
// memory it shared before exec, so each child reports its own.)
double own_peak_mib();

}  // namespace qv
