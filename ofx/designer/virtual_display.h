// For tests: an Xvfb of the test's own on a display number no one uses,
// started on first use and stopped when the program ends. One for the whole
// program, because GTK stays connected to the first display it opens.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

extern char** environ;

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
      if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        pid_ = -1;
        return;
      }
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

 private:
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
