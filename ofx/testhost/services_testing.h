// Account services for host tests: started against a loopback test server,
// their state in a folder of the test's own.
#pragma once

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "plugin/services/services_api.h"

namespace qvhost {

// 0 when the services now talk to `url`.
inline int32_t start_test_services(const std::string& url, const std::string& state_folder) {
  QvServiceConfig config{};
  config.service_url = url.c_str();
  config.update_url = "";
  config.state_folder = state_folder.c_str();
  config.environment = "test";
  config.web_app_url = "";
  config.account_file = "";
  config.timeout_ms = 5000;
  return qv_services_start(&config);
}

// Call before `state_folder` is removed. The services run for the whole
// process and keep the last folder they were given, so a frame drawn by a
// later test would make it again; they are pointed at a folder that cannot
// be made instead. A write that already holds the state lock (a failure
// report after its answer) has landed once the lock is taken here.
inline void stop_test_services(const std::string& state_folder) {
  start_test_services("", "/dev/null/state");
  const std::string lock = state_folder + "/usage-test.lock";
  const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

}  // namespace qvhost
