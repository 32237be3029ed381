/*
 * Runs ensure_model end to end against a local HTTP server and a temporary folder. Each
 * EnsureModel test builds a Fixture, which clears the proxy variables and supplies a made-up model
 * with its matching check, then starts a ModelServer whose routes serve good or spoiled copies.
 * The tests compare the returned bytes, the file left on disk, the exact error texts, the progress
 * lines and the server's request log. The Fixture has to come before the server, which writes its
 * scenario and log into the Fixture's folder.
 */
#include "model_file/model_file.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model_file/model_server_testing.h"
#include "voice_testing.h"

namespace qvvoice {
namespace {

// Removes the proxy variables for the length of a test and puts them back afterwards, so the
// settings of the machine cannot steer the downloads.
class Environment {
 public:
  Environment() {
    for (const char* name : names) {
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
      ::unsetenv(name);
    }
  }
  ~Environment() {
    // Unsetting all names first also drops those a test set itself and that had no value before.
    for (const char* name : names) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  // The six names proxy_from_environment reads plus the two for NO_PROXY; a name missing here
  // would leak into the tests.
  static constexpr const char* names[] = {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                                          "http_proxy", "NO_PROXY",  "no_proxy"};
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Gives the same bytes on every run. The i / 977 term breaks the 256-byte cycle that i * 131 alone
// would have: index 2 gives 262 & 0xff = 6, and index 977 gives 244 where the product alone gives
// 243.
std::vector<std::uint8_t> model_bytes(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + i / 977) & 0xff);
  return b;
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_back(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Member order matters: `check` is computed from `model`, so it must be declared after it, and
// `env`, declared first, is restored last.
struct Fixture {
  Environment env;
  testing::Folder dir;
  // 3,150,049 bytes: enough for several progress steps and not a multiple of 1 MiB, so the closing
  // line reports a remainder.
  std::vector<std::uint8_t> model = model_bytes(3 * 1048576 + 4321);
  ModelCheck check{model.size(), sha256_hex(model)};
  std::vector<std::string> lines;
  // Captures `this`, so a Fixture must stay where it was built; a copy would still append to the
  // lines of the first one.
  std::function<void(std::string_view)> say_line = [this](std::string_view l) { lines.emplace_back(l); };

  std::filesystem::path put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    auto p = dir.path() / name;
    write_file(p, bytes);
    return p;
  }
};

TEST(Sha256Hex, KnownDigests) {
  const std::string abc = "abc";
  EXPECT_EQ(sha256_hex({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // An empty span has a real digest, distinct from the empty string that sha256_hex returns on
  // failure.
  EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(EnsureModel, DownloadsKeepsAndReportsProgress) {
  Fixture f;
  auto body = f.put("body.bin", f.model);
  testing::ModelServer server(f.dir, {{"/m", {{"file", body.string()}}}});
  ASSERT_GT(server.port(), 0);
  // Neither "cache" nor "models" exists yet, so this also exercises make_folders.
  auto target = f.dir.path() / "cache" / "models" / "htdemucs.safetensors";
  auto got = ensure_model(target, server.url("/m"), f.say_line, f.check);
  ASSERT_TRUE(got.ok()) << got.message();
  EXPECT_EQ(got.value(), f.model);
  EXPECT_EQ(read_back(target), f.model) << "kept, its folders made";
  // Two step lines and the closing one are certain. A third step line appears only if the second
  // came at most 4321 bytes past 2 MiB, because the next step counts from there.
  ASSERT_GE(f.lines.size(), 3u) << "about one line per MiB and one at the end";
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < f.lines.size(); ++i) {
    std::uint64_t n = 0, total = 0;
    ASSERT_EQ(std::sscanf(f.lines[i].c_str(), "download %lu %lu", &n, &total), 2) << f.lines[i];
    EXPECT_EQ(total, f.model.size());
    // The closing line is exempt, since it may follow the previous one by less than a step.
    if (i + 1 < f.lines.size()) {
      EXPECT_GE(n - previous, 1048576u) << "at most one line per MiB";
    }
    previous = n;
  }
  EXPECT_EQ(f.lines.back(), "download " + std::to_string(f.model.size()) + " " + std::to_string(f.model.size()));

  f.lines.clear();
  // Without a URL, success can only come from the file on disk; the request count below stays at
  // one.
  auto again = ensure_model(target, std::nullopt, f.say_line, f.check);
  ASSERT_TRUE(again.ok()) << "a good file is not downloaded again";
  EXPECT_TRUE(f.lines.empty());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(EnsureModel, DownloadFailures) {
  Fixture f;
  auto good = f.put("good.bin", f.model);
  auto wrong = f.model;
  // Same length with one bit flipped, so only the digest can tell it apart.
  wrong[1000] ^= 1;
  auto changed = f.put("changed.bin", wrong);
  // One byte short: the transfer itself succeeds and the size test refuses the body.
  auto shorter = f.put("short.bin", std::vector<std::uint8_t>(f.model.begin(), f.model.end() - 1));
  auto longer = f.model;
  // One byte too many reaches the limit of size + 1, so on_body aborts before the digest is looked
  // at.
  longer.push_back(7);
  auto over = f.put("over.bin", longer);
  auto empty = f.put("empty.bin", {});
  testing::ModelServer server(f.dir, {{"/good", {{"file", good.string()}}},
                             {"/changed", {{"file", changed.string()}}},
                             {"/short", {{"file", shorter.string()}}},
                             {"/over", {{"file", over.string()}}},
                             {"/empty", {{"file", empty.string()}}},
                             {"/stall", {{"file", good.string()}, {"stall_after", 100000}}},
                             {"/gone", {{"status", 410}}}});
  ASSERT_GT(server.port(), 0);
  // Here 3150050, the number the error text quotes.
  const std::string limit = std::to_string(f.model.size() + 1);
  struct Row {
    std::string url;
    std::string error;
    const char* why;
  } rows[] = {
      {server.url("/changed"), "download: the model that came down is not the right one", "wrong digest"},
      {server.url("/short"), "download: the model that came down is not the right one", "wrong size"},
      {server.url("/over"), "download: the response body is larger than request limit: " + limit, "body of the limit"},
      {server.url("/empty"), "download: the model that came down is not the right one", "empty body"},
      {server.url("/gone"), "download: HTTP response code said error: The requested URL returned error: 410",
       "an HTTP error status"},
      {server.url("/stall"), "download: Timeout was reached: Operation too slow. Less than 1 bytes/sec transferred the last 2 seconds",
       "a stalled transfer is aborted"},
      {"http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/m", "download: Couldn't connect to server", "no server"},
      {"not an address", "download: ", "an address that cannot be parsed"},
  };
  // All rows share one target path. That works because a failed download keeps nothing, so no row
  // can find a file from the one before.
  for (const auto& r : rows) {
    f.lines.clear();
    auto target = f.dir.path() / "model.safetensors";
    // The stall time of 2 seconds shortens the test and is also the number in the expected "last 2
    // seconds" text.
    auto got = ensure_model(target, r.url, f.say_line, f.check, DownloadSettings{20, 2});
    ASSERT_FALSE(got.ok()) << r.why;
    // Only the beginning is compared, as curl may append details of its own; for the unparsable
    // address just the "download: " prefix is fixed.
    EXPECT_EQ(got.message().substr(0, r.error.size()), r.error) << r.why << ": " << got.message();
    EXPECT_FALSE(std::filesystem::exists(target)) << r.why << ": nothing kept";
    // The closing progress line is sent before the body is tested, so even zero bytes are reported
    // once.
    if (std::string(r.why) == "empty body") {
      EXPECT_EQ(f.lines, std::vector<std::string>{"download 0 " + std::to_string(f.model.size())});
    }
  }
}

TEST(EnsureModel, FileOnDiskIsTestedBeforeAnyDownload) {
  Fixture f;
  auto wrong = f.model;
  // Keeps the size, so the file is read and refused by its digest; the longer one below is refused
  // by its size alone.
  wrong[5] ^= 0x40;
  auto longer = f.model;
  longer.push_back(0);
  struct Row {
    std::vector<std::uint8_t> on_disk;
    bool present;
    const char* why;
  } rows[] = {{wrong, true, "one changed byte"}, {longer, true, "one byte too long"}, {{}, false, "missing"}};
  auto good = f.put("good.bin", f.model);
  testing::ModelServer server(f.dir, {{"/m", {{"file", good.string()}}}});
  for (const auto& r : rows) {
    auto target = f.dir.path() / "m.safetensors";
    // The previous row ended with a good download at this path, which would satisfy the next row
    // without a server.
    std::filesystem::remove(target);
    if (r.present) write_file(target, r.on_disk);
    // The first call has no URL and shows that the bad file is refused; the second shows that it
    // is replaced.
    auto missing = ensure_model(target, std::nullopt, f.say_line, f.check);
    ASSERT_FALSE(missing.ok()) << r.why;
    EXPECT_EQ(missing.message(), "the voice model is not at " + target.string()) << r.why;
    auto fetched = ensure_model(target, server.url("/m"), f.say_line, f.check);
    ASSERT_TRUE(fetched.ok()) << r.why << ": " << fetched.message();
    EXPECT_EQ(read_back(target), f.model) << r.why;
  }
}

TEST(EnsureModel, ABuildWithoutADigestSaysSo) {
  Fixture f;
  auto good = f.put("good.bin", f.model);
  testing::ModelServer server(f.dir, {{"/m", {{"file", good.string()}}}});
  const auto target = f.dir.path() / "m.safetensors";
  // The right model is in place, so the refusal can come only from the placeholder digest, which
  // is tested before the disk is read.
  write_file(target, f.model);
  ModelCheck placeholder = f.check;
  placeholder.digest = std::string(64, '0');
  // With or without a URL the answer is the same, and the empty request log shows that the server
  // was not contacted.
  for (const std::optional<std::string>& url : {std::optional<std::string>(), std::optional(server.url("/m"))}) {
    auto got = ensure_model(target, url, f.say_line, placeholder);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.message(),
              "the voice model cannot be checked: this build carries no model digest (set QV_VOICE_MODEL_SHA256)");
  }
  EXPECT_TRUE(server.requests().empty()) << "no download that could never pass";
  EXPECT_TRUE(f.lines.empty());
}

TEST(EnsureModel, ProxyFromTheEnvironment) {
  Fixture f;
  auto good = f.put("good.bin", f.model);
  testing::ModelServer server(f.dir, {{"/m", {{"file", good.string()}}}});
  // Only the proxy can reach this address.
  const std::string unreachable = "http://127.0.0.2:" + std::to_string(testing::closed_port()) + "/m";
  ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
  ::setenv("ALL_PROXY", ("http://127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
  ::setenv("HTTPS_PROXY", ("http://127.0.0.1:" + std::to_string(testing::closed_port())).c_str(), 1);
  // HTTPS_PROXY names a closed port, so choosing it over ALL_PROXY would also make the download
  // below fail.
  EXPECT_EQ(proxy_from_environment(), "http://127.0.0.1:" + std::to_string(server.port())) << "ALL_PROXY comes first";
  auto got = ensure_model(f.dir.path() / "m.safetensors", unreachable, f.say_line, f.check);
  ASSERT_TRUE(got.ok()) << got.message();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], unreachable) << "the proxy was asked for the whole address";

  ::setenv("ALL_PROXY", ("http://127.0.0.1:" + std::to_string(testing::closed_port())).c_str(), 1);
  ::setenv("NO_PROXY", "127.0.0.1", 1);
  // Otherwise the file from the first download would be accepted and nothing would be fetched.
  std::filesystem::remove(f.dir.path() / "m.safetensors");
  // ALL_PROXY now names a closed port, so this succeeds only if NO_PROXY makes curl bypass it.
  auto direct = ensure_model(f.dir.path() / "m.safetensors", server.url("/m"), f.say_line, f.check);
  ASSERT_TRUE(direct.ok()) << "NO_PROXY hosts are reached directly: " << direct.message();
}

TEST(EnsureModel, KeepingFailures) {
  Fixture f;
  auto good = f.put("good.bin", f.model);
  testing::ModelServer server(f.dir, {{"/m", {{"file", good.string()}}}});
  // A regular file where a folder is needed, so make_folders fails after a good download.
  f.put("plain", {1});
  auto blocked = f.dir.path() / "plain" / "m.safetensors";
  auto got = ensure_model(blocked, server.url("/m"), f.say_line, f.check);
  ASSERT_FALSE(got.ok());
  const std::string folder_text = "the model folder " + (f.dir.path() / "plain").string() + ": ";
  EXPECT_EQ(got.message().substr(0, folder_text.size()), folder_text);
  // A non-empty folder at the target is not a regular file, so the model is downloaded, and the
  // rename over it then fails.
  std::filesystem::create_directories(f.dir.path() / "taken.safetensors" / "x");
  auto taken = ensure_model(f.dir.path() / "taken.safetensors", server.url("/m"), f.say_line, f.check);
  ASSERT_FALSE(taken.ok());
  // 26 is the length of the expected prefix; the system error follows it.
  EXPECT_EQ(taken.message().substr(0, 26), "the model cannot be kept: ");
}

}  // namespace
}  // namespace qvvoice
