// The usage state file "<state_folder>/usage-<environment>.json", shared by
// every process of every host application on the machine. Every
// read-modify-write takes `hold` first: an exclusive flock(2) on
// "usage-<environment>.lock" (other processes) and a process-wide mutex
// (other threads of this process). The file never holds the account access.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "plugin/services/service_config.h"

namespace qv::usage {

using services::ServiceConfig;

std::filesystem::path file_of(const ServiceConfig& config);

// An exclusive hold of the state file; released when destroyed.
class StateLock {
 public:
  StateLock(std::unique_lock<std::mutex> thread_lock, int fd) : thread_lock_(std::move(thread_lock)), fd_(fd) {}
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

 private:
  std::unique_lock<std::mutex> thread_lock_;
  int fd_;
};

// Creates the folder (0777 before umask) and the lock file (0666), then
// waits for the lock. Nothing when any step fails.
std::unique_ptr<StateLock> hold(const ServiceConfig& config);

// The parsed file; null when it is missing, unreadable or not JSON.
nlohmann::json read(const ServiceConfig& config);

// Compact JSON into "usage-<environment>.json.tmp", then renamed over the
// file. Callers hold the lock.
bool write(const ServiceConfig& config, const nlohmann::json& state);

}  // namespace qv::usage
