#include "plugin/services/test_server.h"

#include <cstdlib>
#include <fstream>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::services::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qv-services-XXXXXX").string();
  if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

TestServer::TestServer(const nlohmann::json& scenario) {
  const auto scenario_path = dir_.path() / "scenario.json";
  std::ofstream(scenario_path) << scenario.dump();
  const std::string log = (dir_.path() / "log.jsonl").string();
  std::ofstream(log).flush();
  int out[2];
  if (pipe(out) != 0) return;
  const std::string script = std::string(QV_SOURCE_DIR) + "/engine/plugin/services/fixtures/http_server.py";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execlp("python3", "python3", script.c_str(), scenario_path.c_str(), log.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return;
  }
  pid_ = pid;
  std::string line;
  pollfd p{out[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
    char buf[64];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  port_ = std::atoi(line.c_str());
}

TestServer::~TestServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string TestServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<Request> TestServer::requests() const {
  std::vector<Request> out;
  std::ifstream in(dir_.path() / "log.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object()) continue;
    Request r;
    r.method = j.value("method", "");
    r.path = j.value("path", "");
    r.body = j.value("body", "");
    for (const auto& [k, v] : j["headers"].items()) r.headers[k] = v.get<std::string>();
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Request> TestServer::wait_for(size_t n, std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto got = requests();
    if (got.size() >= n || std::chrono::steady_clock::now() >= end) return got;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

nlohmann::json answer(const std::string& path, int status, const std::string& body, int times) {
  return {{"path", path}, {"status", status}, {"body", body}, {"times", times}};
}

}  // namespace qv::services::testing

namespace qv::services::testing {

int64_t day_from_date(int year, int month, int day) {
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t noon_ms(int year, int month, int day) { return day_from_date(year, month, day) * 86400000 + 43200000; }

ServiceConfig config_for(const std::string& url, const std::filesystem::path& folder, int64_t now,
                         const std::string& version) {
  ServiceConfig c;
  c.fixed_now_ms = now;
  c.service_url = url;
  c.update_url = url + "/update.json";
  c.state_folder = folder;
  c.environment = "test";
  c.version = version;
  c.timeout_ms = 2000;
  return c;
}

void no_proxies() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                           "no_proxy", "NO_PROXY"})
    unsetenv(name);
}

}  // namespace qv::services::testing
