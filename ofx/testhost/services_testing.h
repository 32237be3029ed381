// Account services for host tests: started against a loopback test server,
// their state in a folder of the test's own.
#pragma once

#include <string>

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

}  // namespace qvhost
