// The installed bundle on its own: `cmake --install` writes it, it is moved
// to a fresh folder away from the build tree, and there it loads and renders
// with nothing from the build tree mapped, and every program and library in
// it needs only itself and the system's libraries. This test links no engine
// library, so everything it renders with comes from the moved bundle.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testhost/host.h"

namespace qvhost {
namespace {

namespace fs = std::filesystem;

// Runs a command through the shell and returns what it writes to standard output. Error output is
// included only if the command itself redirects it. The status is pclose's wait status, where 0
// means a normal exit with code 0, or -1 when the command couldn't be started.
std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  *status = pclose(p);
  return out;
}

// The quotes keep the shell from splitting a path at spaces or expanding characters in it.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Goes by the first four bytes, not the file name, since programs here have no extension. A file
// shorter than four bytes fails the gcount test.
bool is_elf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  return in.gcount() == 4 && std::memcmp(magic, "\177ELF", 4) == 0;
}

// A search from the end that may start no later than position 0 can match only at the start, so
// the rest of the string isn't scanned.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

bool system_library(const std::string& path) {
  // The closing slash is part of each prefix: without it, "/lib" would also accept a folder such
  // as "/library".
  for (const char* dir : {"/lib/", "/lib64/", "/usr/lib/", "/usr/lib64/"}) {
    if (starts_with(path, dir)) return true;
  }
  return false;
}

// Gives the test a folder of its own, named by process id, and points HOME into it, so that the
// plug-in's log is written where the test can read it and goes away with the folder.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qv-bundle-" + std::to_string(::getpid()));
    // Process ids are reused, so a folder left by an earlier run that didn't reach TearDown may
    // have the same name.
    fs::remove_all(root_);
    fs::create_directories(root_ / "home/Library/Logs");
    setenv("HOME", (root_ / "home").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

// Goes in a fixed order: install, move, check the files and what they link to, render, and last
// look at what the process has mapped. The mapping check comes after rendering so that libraries
// loaded along the way are seen too.
TEST_F(BundleTest, TheInstalledBundleLoadsAndRendersAwayFromTheBuildTree) {
  int status = 0;
  const fs::path prefix = root_ / "prefix";
  // Standard error is joined to the output so that a failed install shows its reason in the
  // assertion message.
  const std::string log = run(std::string("'") + QV_CMAKE_COMMAND + "' --install '" + QV_BINARY_DIR + "' --prefix " +
                                  quoted(prefix) + " 2>&1",
                              &status);
  ASSERT_EQ(status, 0) << log;
  const fs::path installed = prefix / QV_OFX_INSTALL_DIR / "Quorvel.ofx.bundle";
  ASSERT_TRUE(fs::exists(installed / "Contents/Linux-x86-64/Quorvel.ofx")) << log;

  // Moved to a fresh folder; the install prefix goes.
  const fs::path bundle = root_ / "elsewhere/Quorvel.ofx.bundle";
  fs::create_directories(bundle.parent_path());
  // Links are copied as links, so the moved bundle has the same structure as the installed one.
  fs::copy(installed, bundle, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // With the prefix gone, a path into it that was built into a library can no longer resolve.
  fs::remove_all(prefix);
  const fs::path bin = bundle / "Contents/Linux-x86-64";
  for (const char* name : {"Quorvel.ofx", "libquorvel_plugin.so", "libwebgpu_wrapper.so", "libquorvel_designer.so",
                           "quorvel-voice"}) {
    EXPECT_TRUE(fs::exists(bin / name)) << name;
  }
  EXPECT_TRUE(fs::exists(bundle / "Contents/Resources/designer"));
  for (const char* suffix : {".quorvel", ".sparkfield", ".single"}) {
    EXPECT_TRUE(fs::exists(bundle / "Contents/Resources" / (std::string(QV_OFX_PREFIX) + suffix + ".png"))) << suffix;
  }

  // Each program and library finds the others through $ORIGIN and needs
  // nothing else but system libraries.
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(bin)) {
    // Data files are passed over, as only ELF files have run paths and needed libraries.
    if (!entry.is_regular_file() || !is_elf(entry.path())) continue;
    ++checked;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string dynamic = run("readelf -d " + quoted(entry.path()), &status);
    ASSERT_EQ(status, 0);
    std::istringstream lines(dynamic);
    for (std::string line; std::getline(lines, line);) {
      // Lines about other entries are skipped, so a file without a run path passes this part and
      // is judged by ldd's answer below.
      if (line.find("(RUNPATH)") == std::string::npos && line.find("(RPATH)") == std::string::npos) continue;
      // The brackets are readelf's own and enclose the whole value, so a list with a second
      // folder, or a subfolder of $ORIGIN, doesn't match.
      EXPECT_NE(line.find("[$ORIGIN]"), std::string::npos) << line;
    }
    const std::string needed = run("ldd " + quoted(entry.path()), &status);
    ASSERT_EQ(status, 0) << needed;
    EXPECT_EQ(needed.find("not found"), std::string::npos) << needed;
    std::istringstream deps(needed);
    for (std::string line; std::getline(deps, line);) {
      const size_t arrow = line.find("=> ");
      // Entries without an arrow, such as the kernel's virtual library and the loader itself, have
      // no looked-up path to check.
      if (arrow == std::string::npos) continue;
      std::string path = line.substr(arrow + 3);
      // Cuts off the load address: "libm.so.6 => /lib/libm.so.6 (0x7f00)" leaves "/lib/libm.so.6".
      path = path.substr(0, path.find(" ("));
      EXPECT_TRUE(starts_with(path, bin.string() + "/") || system_library(path)) << line;
    }
  }
  // Equals the number of names listed above, so the loop can't pass by finding nothing, and an
  // extra library in the folder is noticed.
  EXPECT_EQ(checked, 5);

  std::string error;
  auto host = TestHost::open((bin / "Quorvel.ofx").string(), {}, &error);
  ASSERT_TRUE(host) << error;
  ASSERT_EQ(host->plugin_count(), 3);
  for (int i = 0; i < host->plugin_count(); ++i) {
    ASSERT_EQ(host->load(i), kOfxStatOK);
    ASSERT_EQ(host->describe(i), kOfxStatOK);
  }
  const int layers = host->plugin_index(".quorvel");
  ASSERT_GE(layers, 0);
  Instance* q = host->create_instance(layers);
  ASSERT_NE(q, nullptr);
  // Layer 1 starts on ascii; the threshold is found by its label.
  Param* fx = host->param(q, "L1_fx");
  ASSERT_NE(fx, nullptr);
  const std::vector<std::string> options = fx->props.strings(kOfxParamPropChoiceOption);
  int threshold = -1;
  for (size_t i = 0; i < options.size(); ++i) {
    // The two spaces and the bracket are part of the match, so another option whose label merely
    // begins with the same word isn't taken.
    if (options[i].rfind("Threshold  (", 0) == 0) threshold = static_cast<int>(i);
  }
  ASSERT_GT(threshold, 0);
  ASSERT_EQ(host->user_set(q, "L1_fx", threshold), kOfxStatOK);

  // The bundle's own engine library gives the pixels for an instance's stack.
  void* engine_library = dlopen((bin / "libquorvel_plugin.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(engine_library, nullptr) << "the engine library comes from the moved bundle";
  using StackText = int32_t (*)(OfxImageEffectHandle, double, double, int32_t, char*, int32_t);
  using New = void* (*)();
  using Set = int32_t (*)(void*, const char*);
  using Render = int32_t (*)(void*, const float*, size_t, float*, size_t, uint32_t, uint32_t, int32_t, int32_t,
                             void*, void*, double, double);
  using Free = void (*)(void*);
  auto stack_text = reinterpret_cast<StackText>(host->symbol("QvStackText"));
  auto engine_new = reinterpret_cast<New>(dlsym(engine_library, "qv_engine_new"));
  auto engine_set = reinterpret_cast<Set>(dlsym(engine_library, "qv_engine_set"));
  auto engine_render = reinterpret_cast<Render>(dlsym(engine_library, "qv_engine_render_clip_rgba32f"));
  auto engine_free = reinterpret_cast<Free>(dlsym(engine_library, "qv_engine_free"));
  // Checked before the first call, because a symbol that isn't found comes back as null.
  ASSERT_TRUE(stack_text && engine_new && engine_set && engine_render && engine_free);

  // A frame through the instance: the engine's own pixels for its stack.
  constexpr int kW = 8, kH = 8;
  // Renders one frame through the host, then asks the plug-in for the instance's stack as text and
  // renders the same source with the engine directly. The two pictures must match. A failed ASSERT
  // in here leaves only this lambda, and the test itself goes on.
  auto renders_its_stack = [&](Instance* instance, const std::string& effect) {
    SCOPED_TRACE(effect);
    // A row is 8 pixels of four 4-byte floats, so 16 * 8 = 128 bytes.
    Image* src = host->put_image(instance, kOfxImageEffectSimpleSourceClipName, 0, 0, kW, kH, 16 * kW);
    Image* out = host->put_image(instance, kOfxImageEffectOutputClipName, 0, 0, kW, kH, 16 * kW);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        float* p = &src->pixels[static_cast<size_t>(4 * (y * kW + x))];
        // A grey ramp from left to right, from 0 at x = 0 to 7 / 7 = 1 at x = 7, gives the effect
        // dark and bright pixels to work on.
        p[0] = p[1] = p[2] = static_cast<float>(x) / (kW - 1);
        p[3] = 1;
      }
    }
    RenderArgs a;
    a.window = {0, 0, kW, kH};
    ASSERT_EQ(host->render(instance, a), kOfxStatOK);
    std::vector<char> text(1 << 20);
    const int32_t n = stack_text(reinterpret_cast<OfxImageEffectHandle>(&instance->effect), 0, 1, -1, text.data(),
                                 static_cast<int32_t>(text.size()));
    ASSERT_GT(n, 0);
    // The string is built from the returned length, not by looking for a terminator in the buffer.
    const std::string stack(text.data(), static_cast<size_t>(n));
    EXPECT_NE(stack.find("\"id\":\"" + effect + "\""), std::string::npos) << stack;
    void* engine = engine_new();
    ASSERT_NE(engine, nullptr);
    std::vector<float> want(src->pixels.size());
    ASSERT_EQ(engine_set(engine, stack.c_str()), 0);
    ASSERT_EQ(engine_render(engine, src->pixels.data(), 16 * kW, want.data(), 16 * kW, kW, kH, 0, 1, nullptr, nullptr,
                            0, 24),
              0);
    engine_free(engine);
    for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(out->pixels[i], want[i], 1e-6) << "float " << i;
    // Without this, a plug-in and an engine that both passed the source through would agree and
    // the comparison would prove nothing.
    EXPECT_NE(out->pixels, src->pixels) << "the effect changed the picture";
  };
  renders_its_stack(q, "threshold");
  // The one-layer plug-ins on their first effects.
  std::vector<Instance*> others;
  using Plugin = std::pair<const char*, const char*>;
  for (const auto& [suffix, effect] : {Plugin{".single", "ascii"}, Plugin{".sparkfield", "sparkField"}}) {
    const int plugin = host->plugin_index(suffix);
    ASSERT_GE(plugin, 0) << suffix;
    others.push_back(host->create_instance(plugin));
    ASSERT_NE(others.back(), nullptr) << suffix;
    renders_its_stack(others.back(), effect);
  }
  // A log that can't be opened gives an empty string. That would satisfy the " failed: " check,
  // but the two " first frame: " checks after it then fail.
  const std::string plugin_log = [&] {
    std::ifstream in(root_ / "home/Library/Logs/Quorvel Resolve Plugin.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  EXPECT_EQ(plugin_log.find(" failed: "), std::string::npos) << plugin_log;
  EXPECT_NE(plugin_log.find(" first frame: "), std::string::npos) << plugin_log;
  EXPECT_NE(plugin_log.find(" Quorvel Spark Field: first frame: "), std::string::npos) << plugin_log;
  for (Instance* other : others) EXPECT_EQ(host->destroy_instance(other), kOfxStatOK);
  dlclose(engine_library);

  // Nothing of the build tree is mapped; the engine and GPU libraries are the bundle's.
  std::ifstream maps("/proc/self/maps");
  bool engine_mapped = false, gpu = false;
  for (std::string line; std::getline(maps, line);) {
    // Code only: the GPU driver's shader cache may sit anywhere.
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    const size_t slash = line.find('/');
    // The permissions read like "r-xp", with the execute flag third. Mappings without a slash have
    // no file behind them.
    if (slash == std::string::npos || perms.size() < 3 || perms[2] != 'x') continue;
    const std::string path = line.substr(slash);
    // The test program is itself in the build tree and is mapped, so its own path is let through.
    EXPECT_FALSE(starts_with(path, QV_BINARY_DIR + std::string("/")) && path.find("/ofx_bundle_test") == std::string::npos)
        << path;
    EXPECT_FALSE(starts_with(path, QV_SOURCE_DIR + std::string("/third_party/"))) << path;
    // Compares the whole path, so a library of the same name loaded from another folder doesn't
    // count.
    engine_mapped = engine_mapped || path == (bin / "libquorvel_plugin.so").string();
    gpu = gpu || path == (bin / "libwebgpu_wrapper.so").string();
  }
  // These two show that the loop really saw the bundle's libraries, since the checks inside it
  // would also pass on an empty list.
  EXPECT_TRUE(engine_mapped);
  EXPECT_TRUE(gpu);
  // This instance is kept until the mappings have been read, so they are taken while the plug-in
  // is still in use.
  EXPECT_EQ(host->destroy_instance(q), kOfxStatOK);
}

}  // namespace
}  // namespace qvhost
