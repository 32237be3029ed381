// Test support: a real HTTP server on 127.0.0.1 (fixtures/http_server.py,
// run by python3 as a child process) that answers from a scenario and logs
// every request, plus a temporary folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::services::testing {

struct Request {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TestServer {
 public:
  // `scenario` as fixtures/http_server.py reads it.
  explicit TestServer(const nlohmann::json& scenario);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  std::string url() const;
  std::vector<Request> requests() const;
  // Waits until at least `n` requests were logged (or the time is up).
  std::vector<Request> wait_for(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;

 private:
  TempDir dir_;
  int pid_ = -1;
  int port_ = 0;
};

// A loopback port that nothing listens on.
int closed_port();

// One answer of a scenario.
nlohmann::json answer(const std::string& path, int status, const std::string& body, int times = 1);

}  // namespace qv::services::testing

#include "plugin/services/service_config.h"

namespace qv::services::testing {

// Days since 1970-01-01 of a civil date (UTC).
int64_t day_from_date(int year, int month, int day);
// Milliseconds of noon UTC on a civil date.
int64_t noon_ms(int year, int month, int day);

// A configuration talking to `url` with its state in `folder`.
ServiceConfig config_for(const std::string& url, const std::filesystem::path& folder, int64_t now,
                         const std::string& version = "1.4.2");

// Drops proxy settings of the environment so loopback goes direct.
void no_proxies();

}  // namespace qv::services::testing
