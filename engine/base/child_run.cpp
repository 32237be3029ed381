/*
 * Spawns a program with its standard output on a pipe, collects that output to its end, then reaps
 * the child for its exit status and resource use. The memory figure is read by a process about
 * itself.
 */
#include "base/child_run.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

extern char** environ;

namespace qv {

ChildRun run_child(const std::string& path, std::vector<std::string> args, const std::vector<std::string>* env) {
  ChildRun run;
  std::vector<char*> argv;
  // argv points into the strings of `args`, so these must not change until the spawn is done.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env ? *env : std::vector<std::string>{};
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  char buffer[256];
  // Drained before the wait: a child blocked on a full pipe would not exit. The end is seen only
  // once every write end is closed, hence the parent's own close above; after a failed spawn it
  // comes at once.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  // 1 does not decode as a normal exit, so `ok` stays false if the wait fills nothing in.
  int status = 1;
  if (spawned == 0) ::wait4(pid, &status, 0, &run.usage);
  run.ok = spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

double own_peak_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;  // kB
  return -1.0;
}

}  // namespace qv
