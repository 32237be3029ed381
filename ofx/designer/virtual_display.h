// For tests: an Xvfb of the test's own on a display number no one uses,
// started on first use and stopped when the program ends. One for the whole
// program, because GTK stays connected to the first display it opens. The
// server ends with the test program even when that aborts, and holds none of
// its output open.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace qvtest {

class VirtualDisplay {
 public:
  VirtualDisplay() {
    for (int n = 140 + getpid() % 200; n < 140 + getpid() % 200 + 40 && pid_ <= 0; ++n) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (std::filesystem::exists(socket) || std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
        continue;
      }
      const std::string display = ":" + std::to_string(n);
      const char* argv[] = {"Xvfb", display.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr};
      if (!spawn(argv)) return;
      for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!std::filesystem::exists(socket)) {
        stop();
        continue;
      }
      setenv("DISPLAY", display.c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
    }
  }
  ~VirtualDisplay() { stop(); }
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  // Starts the server with its standard streams on /dev/null, told to end
  // when this thread's process dies.
  bool spawn(const char* const* argv) {
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
        if (null > 2) close(null);
      }
      execvp(argv[0], const_cast<char* const*>(argv));
      _exit(127);
    }
    return true;
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  pid_t pid_ = -1;
};

inline VirtualDisplay& display() {
  static VirtualDisplay d;
  return d;
}

}  // namespace qvtest
