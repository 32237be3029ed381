#include "plugin/services/state_file.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/json_read.h"

namespace qv::usage {
namespace {

std::mutex& thread_mutex() {
  static std::mutex m;
  return m;
}

std::filesystem::path with_suffix(const ServiceConfig& config, const char* suffix) {
  return config.state_folder / ("usage-" + config.environment + suffix);
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::filesystem::path file_of(const ServiceConfig& config) { return with_suffix(config, ".json"); }

StateLock::~StateLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

std::unique_ptr<StateLock> hold(const ServiceConfig& config) {
  std::unique_lock<std::mutex> thread_lock(thread_mutex());
  std::error_code ec;
  std::filesystem::create_directories(config.state_folder, ec);
  if (ec) return nullptr;
  const std::string lock_path = with_suffix(config, ".lock").string();
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<StateLock>(std::move(thread_lock), fd);
}

nlohmann::json read(const ServiceConfig& config) {
  std::ifstream in(file_of(config), std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return nullptr;
  auto value = qv::read_json(text.str());
  if (!value.ok()) return nullptr;
  return std::move(*value);
}

bool write(const ServiceConfig& config, const nlohmann::json& state) {
  const std::string tmp = with_suffix(config, ".json.tmp").string();
  const std::string target = file_of(config).string();
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = write_all(fd, services::compact(state)) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) return false;
  return std::rename(tmp.c_str(), target.c_str()) == 0;
}

}  // namespace qv::usage
