// A test host with the built bundle loaded, its three plug-ins described,
// and HOME pointed at a fresh folder that holds the log folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "testhost/host.h"

namespace qvhost {

// Gives each test its own host with the plug-ins loaded and described, and a home folder wiped
// before and after. A test may call open again to start over with other options. HOME is set
// before the bundle opens, so that the log lands where log_text looks; a log that does not exist
// reads as empty text.
inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { open({}); }

  void open(HostOptions options) {
    host_.reset();
    // The process id and test name keep runs in parallel processes out of each other's folders.
    home_ = std::filesystem::temp_directory_path() /
            ("qv-ofx-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_ / "Library/Logs");
    setenv("HOME", home_.c_str(), 1);
    std::string error;
    host_ = TestHost::open(QV_OFX_BUNDLE, options, &error);
    ASSERT_TRUE(host_) << error;
    for (int i = 0; i < host_->plugin_count(); ++i) {
      // Each plug-in must be loaded before it is described.
      ASSERT_EQ(host_->load(i), kOfxStatOK);
      ASSERT_EQ(host_->describe(i), kOfxStatOK);
    }
  }

  void TearDown() override {
    host_.reset();
    std::filesystem::remove_all(home_);
  }

  std::string log_text() const { return read_all(home_ / "Library/Logs/Quorvel Resolve Plugin.log"); }
  int layers() const { return host_->plugin_index(".quorvel"); }
  int single() const { return host_->plugin_index(".single"); }
  int spark() const { return host_->plugin_index(".sparkfield"); }

  std::unique_ptr<TestHost> host_;
  std::filesystem::path home_;
};

}  // namespace qvhost
