// Test support only: never include this from library code.
//
// Folders a test process makes under the system's temporary folder, each
// removed when the process ends.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace qv::test {

class TempFolders {
 public:
  ~TempFolders() {
    for (const std::filesystem::path& p : made_) {
      std::error_code ignored;
      std::filesystem::remove_all(p, ignored);
    }
  }
  void add(const std::filesystem::path& p) {
    for (const std::filesystem::path& q : made_)
      if (q == p) return;
    made_.push_back(p);
  }

 private:
  std::vector<std::filesystem::path> made_;
};

inline TempFolders& temp_folders() {
  static TempFolders folders;
  return folders;
}

// <temp>/qv_<tag>_<pid>: one folder per tag and test process.
inline std::filesystem::path temp_path(const std::string& tag) {
  return std::filesystem::temp_directory_path() / ("qv_" + tag + "_" + std::to_string(::getpid()));
}

// temp_path(tag), emptied and made again; it goes when the process ends.
inline std::filesystem::path fresh_temp_folder(const std::string& tag) {
  const std::filesystem::path d = temp_path(tag);
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  temp_folders().add(d);
  return d;
}

}  // namespace qv::test
