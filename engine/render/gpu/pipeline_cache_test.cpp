/*
 * Checks the cache from its file name through the framing to the disk. The naming tests change
 * HOME, which belongs to the whole process, so each holds a `HomeScope` that puts the old value
 * back. The framing tests work on blob maps in memory alone. The disk tests each use a folder of
 * their own and also check what must not be left behind.
 */
#include "base/temp_folders.h"
#include "render/gpu/pipeline_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Sets HOME for one scope. `old` stays empty when HOME was unset, and the destructor then unsets
// it again instead of leaving an empty string.
struct HomeScope {
  explicit HomeScope(const std::string& home) {
    // The value is copied before `setenv` runs, since that call may invalidate the pointer from
    // `getenv`.
    if (const char* h = std::getenv("HOME")) old = h;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~HomeScope() {
    if (old)
      ::setenv("HOME", old->c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  std::optional<std::string> old;
};

fs::path fresh_dir(const std::string& name) { return qv::test::fresh_temp_folder("pcache_" + name); }

TEST(PipelineCacheFile, NameAndFolder) {
  HomeScope home("/Users/a");
  qv::AdapterIdentity metal{.backend = "Metal"};
  // The literal hash pins the file name across builds: a change in field order, separators or
  // number encoding fails here.
  EXPECT_EQ(qv::pipeline_cache_file(metal),
            fs::path("/Users/a/Library/Caches/Quorvel/pipeline-cache/quorvel-metal-436065a343921bfe.bin"));
}

TEST(PipelineCacheFile, TemporaryFolderWithoutHome) {
  // The value "x" is dropped at once; the scope is here to restore HOME afterwards.
  HomeScope home("x");
  ::unsetenv("HOME");
  qv::AdapterIdentity a{.backend = "Vulkan"};
  fs::path p = qv::pipeline_cache_file(a);
  EXPECT_EQ(p.parent_path(), fs::temp_directory_path() / "Library" / "Caches" / "Quorvel" / "pipeline-cache");
  // The first 15 characters are the fixed prefix and the lower-cased back end; the hash after them
  // is not checked.
  EXPECT_EQ(p.filename().string().substr(0, 15), "quorvel-vulkan-");
}

TEST(PipelineCacheFile, EveryFieldChangesTheHash) {
  const qv::AdapterIdentity base{"gpu", 1, 2, "drv", "1.0", "Metal"};
  const uint64_t h = qv::adapter_hash(base);
  // Each row differs from `base` in one field, except the last, which moves the "u" from the end
  // of the name to the start of the driver. Without a separator between the two, both would hash
  // the same bytes.
  struct Row {
    const char* why;
    qv::AdapterIdentity a;
  } rows[] = {
      {"driver information", {"gpu", 1, 2, "drv", "1.1", "Metal"}},
      {"driver", {"gpu", 1, 2, "drw", "1.0", "Metal"}},
      {"name", {"gpv", 1, 2, "drv", "1.0", "Metal"}},
      {"vendor", {"gpu", 9, 2, "drv", "1.0", "Metal"}},
      {"device", {"gpu", 1, 9, "drv", "1.0", "Metal"}},
      {"back end", {"gpu", 1, 2, "drv", "1.0", "Vulkan"}},
      {"field boundary", {"gp", 1, 2, "udrv", "1.0", "Metal"}},
  };
  for (const Row& r : rows) EXPECT_NE(qv::adapter_hash(r.a), h) << r.why;
  // The back end is lower-cased before hashing.
  EXPECT_EQ(qv::adapter_hash({"gpu", 1, 2, "drv", "1.0", "METAL"}), h);
}

TEST(PipelineCacheBlobs, RoundTripThroughFraming) {
  qv::PipelineCacheBlobs a;
  a.store_value("k1", "value one");
  // The explicit lengths keep the zero bytes inside the key and value, which a plain C string
  // would cut off.
  a.store_value(std::string("k\0two", 5), std::string("\0\1\2", 3));
  qv::PipelineCacheBlobs b;
  b.load(a.serialize());
  EXPECT_EQ(b.size(), 2u);
  char buf[16] = {};
  EXPECT_EQ(b.load_value("k1", nullptr, 0), 9u) << "a size query copies nothing";
  EXPECT_EQ(b.load_value("k1", buf, sizeof buf), 9u);
  EXPECT_EQ(std::string(buf, 9), "value one");
  EXPECT_EQ(b.load_value("missing", buf, sizeof buf), 0u);
}

TEST(PipelineCacheBlobs, DamagedBytesGiveAnEmptyCache) {
  qv::PipelineCacheBlobs good;
  good.store_value("key", "value");
  const std::string bytes = good.serialize();
  // The good bytes are 22 long: 6 of magic, two 4-byte sizes, 3 of key and 5 of value. Cutting at
  // 9 therefore leaves 3 bytes of the key size, and replacing 4 bytes at offset 6 turns the key
  // size into 0x7fffffff. In the trailing-byte case a whole entry has already been parsed, and it
  // must be dropped too.
  const std::string cases[] = {
      "",                                      // empty file
      "garbage that is not ours",              // no magic
      bytes.substr(0, bytes.size() - 1),       // truncated value
      bytes.substr(0, 9),                      // truncated size field
      bytes + "\x01",                          // trailing partial entry
      std::string(bytes).replace(6, 4, "\xff\xff\xff\x7f"),  // key size past the end
  };
  for (const std::string& c : cases) {
    qv::PipelineCacheBlobs b;
    // An entry already in the map shows that a failed load clears it rather than leaving the old
    // contents.
    b.store_value("old", "x");
    b.load(c);
    EXPECT_TRUE(b.empty()) << "case of " << c.size() << " bytes";
  }
}

TEST(PipelineCacheSave, NoDataLeavesNoFile) {
  fs::path d = fresh_dir("empty");
  qv::PipelineCacheBlobs none;
  qv::save_pipeline_cache(none, d / "pipeline-cache" / "x.bin");
  // Even the folder must be absent, so the check for no data has to come before the folder is
  // created.
  EXPECT_FALSE(fs::exists(d / "pipeline-cache"));
}

TEST(PipelineCacheSave, WritesCreatesFolderAndReadsBack) {
  fs::path d = fresh_dir("save");
  fs::path file = d / "a" / "b" / "quorvel-vulkan-0.bin";
  qv::PipelineCacheBlobs blobs;
  blobs.store_value("k", "v");
  qv::save_pipeline_cache(blobs, file);
  auto bytes = qv::read_pipeline_cache(file);
  ASSERT_TRUE(bytes.has_value());
  qv::PipelineCacheBlobs back;
  back.load(*bytes);
  EXPECT_EQ(back.size(), 1u);
  for (auto& e : fs::directory_iterator(file.parent_path())) EXPECT_NE(e.path().extension(), ".tmp");
}

TEST(PipelineCacheSave, FailureIsSilentAndKeepsOldFile) {
  fs::path d = fresh_dir("fail");
  // The cache path is a folder: the rename fails, the temporary file goes.
  fs::path file = d / "cache.bin";
  fs::create_directories(file / "inner");
  qv::PipelineCacheBlobs blobs;
  blobs.store_value("k", "v");
  // The parent folder exists, so creating it succeeds and the failure comes from the write itself.
  qv::save_pipeline_cache(blobs, file);
  EXPECT_TRUE(fs::is_directory(file));
  for (auto& e : fs::directory_iterator(d)) EXPECT_NE(e.path().extension(), ".tmp");
}

TEST(PipelineCacheRead, OversizeFileCountsAsNoData) {
  fs::path d = fresh_dir("big");
  fs::path file = d / "big.bin";
  { std::FILE* f = std::fopen(file.c_str(), "wb"); std::fclose(f); }
  // Growing the file to one byte past the limit gives it the size without writing out its
  // contents.
  fs::resize_file(file, qv::pipeline_cache_max_bytes + 1);
  EXPECT_FALSE(qv::read_pipeline_cache(file).has_value());
  EXPECT_FALSE(qv::read_pipeline_cache(d / "missing.bin").has_value());
}

}  // namespace
