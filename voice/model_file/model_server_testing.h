// Test support: fixtures/model_server.py, a loopback HTTP server for model
// downloads, run by python3 as a child process.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "voice_testing.h"

namespace qvvoice::testing {

// fixtures/model_server.py as a child process.
class ModelServer {
 public:
  // Starts the child and blocks until it has written one line to standard output, which is taken
  // as its port.
  ModelServer(const Folder& dir, const nlohmann::json& routes, int idle_s = 30) {
    auto scenario = dir.path() / "scenario.json";
    // The stream is a temporary, so the scenario is flushed and closed before the child starts.
    std::ofstream(scenario) << nlohmann::json{{"routes", routes}, {"idle_s", idle_s}}.dump();
    log_ = dir.path() / "requests.log";
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      std::string script = std::string(QV_SOURCE_DIR) + "/voice/model_file/fixtures/model_server.py";
      ::execlp("python3", "python3", script.c_str(), scenario.c_str(), log_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    // If python3 cannot be run, the pipe closes without a line and the port is 0; the tests check
    // for a port above 0 before using the server.
    port_ = std::atoi(line.c_str());
  }
  ~ModelServer() {
    // No child was started when the pipe or fork failed; kill with a pid of -1 would signal every
    // process it may.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would stop and wait for the same child a second time.
  ModelServer(const ModelServer&) = delete;
  ModelServer& operator=(const ModelServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Reads the log afresh on each call, one entry per line, so later requests show up.
  std::vector<std::string> requests() const {
    std::ifstream in(log_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A loopback port that nothing listens on.
inline int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind lets the system pick a free one, which getsockname then reports.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace qvvoice::testing
