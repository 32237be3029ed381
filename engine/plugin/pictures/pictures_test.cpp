/*
 * Checks the host pictures, the picture byte format and the cache. Tables of rows feed requests to
 * host and compare whole byte strings or failure texts. The PictureCacheTest cases build a cache
 * of their own, so draw counts and evictions start from zero; the last test goes through the
 * process-wide cache instead, whose entries outlive a test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "plugin/pictures/pictures.h"

namespace qv::pictures {
namespace {

using nlohmann::json;

std::string head_line(const std::string& bytes) { return bytes.substr(0, bytes.find('\n')); }

TEST(HostPictureTest, PlaceholdersAreZeroTexelsWithTheirHeads) {
  struct Row {
    // A braced list of pairs that each begin with a string becomes a JSON object, so {{"kind",
    // "x"}} is {"kind":"x"}.
    json request;
    std::string head;
    size_t texel_bytes;
    const char* why;
  } rows[] = {
      {{{"kind", "sparkField.copy"}},
       R"({"array":false,"format":"rgba8unorm","head":{"target":true},"height":1,"kind":"sparkField.copy","layers":1,"mips":1,"width":1})",
       4, "1 x 1 rgba8"},
      {{{"kind", "sparkField.matte"}, {"params", {{"subject", "everything"}}}},
       R"({"array":false,"format":"r8unorm","head":{"broken":false,"found":false,"ready":false},"height":4,"kind":"sparkField.matte","layers":1,"mips":1,"width":4})",
       16, "4 x 4 r8, served for everything"},
      {{{"kind", "sparkField.layerCut"}},
       R"({"array":false,"format":"rgba16float","head":{"present":false},"height":1,"kind":"sparkField.layerCut","layers":1,"mips":1,"width":1})",
       8, "1 x 1 half floats"},
      {{{"kind", "capsuleCloud.layoutSource"}, {"extra", 3}},
       R"({"array":false,"format":"rgba16float","head":{"present":false},"height":1,"kind":"capsuleCloud.layoutSource","layers":1,"mips":1,"width":1})",
       8, "other keys are ignored"},
  };
  for (const Row& r : rows) {
    auto bytes = host(r.request);
    ASSERT_TRUE(bytes.ok()) << r.why << ": " << bytes.message();
    EXPECT_EQ(head_line(*bytes), r.head) << r.why;
    // Comparing the whole string also fixes the texel count: the matte row expects 4 x 4 x 1 = 16
    // zero bytes after the line feed, and nothing beyond them.
    EXPECT_EQ(*bytes, r.head + "\n" + std::string(r.texel_bytes, '\0')) << r.why;
  }
}

// Texts are compared in full. A missing or non-string kind is reported as an empty name, while a
// matte without a string subject is reported as None, which keeps it distinct from a subject that
// is text but not accepted.
TEST(HostPictureTest, FailuresName) {
  struct Row {
    json request;
    std::string message;
    const char* why;
  } rows[] = {
      {json::object(), R"(the plugin does not draw "" yet)", "no kind"},
      {{{"kind", 5}}, R"(the plugin does not draw "" yet)", "a kind that is not a string"},
      {json::array(), R"(the plugin does not draw "" yet)", "not an object"},
      {{{"kind", "cctv.hud"}}, "cctv.hud: a width", "a kind drawn by its own routine, which reads the request"},
      {{{"kind", "SparkField.copy"}}, R"(the plugin does not draw "SparkField.copy" yet)", "exact byte match"},
      {{{"kind", "sparkField.matte"}, {"params", {{"subject", "faces"}}}},
       R"(Spark Field draws only with "What lights up: Everything" in the plugin, not Some("faces"))",
       "another subject"},
      {{{"kind", "sparkField.matte"}},
       R"(Spark Field draws only with "What lights up: Everything" in the plugin, not None)", "no params"},
      {{{"kind", "sparkField.matte"}, {"params", {{"subject", 1}}}},
       R"(Spark Field draws only with "What lights up: Everything" in the plugin, not None)", "subject not a string"},
      {{{"kind", "sparkField.matte"}, {"params", {{"subject", "a\"b"}}}},
       R"(Spark Field draws only with "What lights up: Everything" in the plugin, not Some("a\"b"))",
       "quotes escaped in the debug form"},
  };
  for (const Row& r : rows) {
    auto bytes = host(r.request);
    ASSERT_FALSE(bytes.ok()) << r.why;
    EXPECT_EQ(bytes.message(), r.message) << r.why;
  }
}

TEST(HostPictureTest, HostPartWritesHeadAndTexels) {
  // The inner head is given with b before a and comes out sorted, since the JSON object orders its
  // keys.
  std::string bytes = host_part("x", 2, 1, "r8unorm", {{"b", 1}, {"a", 2}}, std::string("\x01\x02", 2));
  EXPECT_EQ(bytes, std::string(R"({"array":false,"format":"r8unorm","head":{"a":2,"b":1},"height":1,"kind":"x","layers":1,"mips":1,"width":2})"
                               "\n\x01\x02"));
}

TEST(SplitPartTest, SplitsAtTheFirstLineFeed) {
  // The first row needs the explicit length 15, because its texels begin with a NUL: 11 characters
  // of JSON, the line feed, then three texel bytes. Its second line feed must stay in the texels.
  struct Row {
    std::string bytes;
    bool ok;
    std::string texels_or_message;
    const char* why;
  } rows[] = {
      {std::string("{\"width\":1}\n\x00\n\x01", 15), true, std::string("\x00\n\x01", 3), "texels may hold line feeds"},
      {"{\"a\":1}\n", true, "", "ends right after the line feed: empty texels"},
      {"{\"a\":1}", false, "a picture without a head", "valid JSON but no line feed"},
      {"", false, "a picture without a head", "nothing at all"},
      {R"({"head":)" + std::string(90000, '[') + std::string(90000, ']') + "}\nab", false,
       "picture head: JSON nested deeper than 256 levels", "a deeply nested head is refused before it is read"},
  };
  for (const Row& r : rows) {
    auto part = split_part(r.bytes);
    ASSERT_EQ(part.ok(), r.ok) << r.why;
    if (r.ok)
      EXPECT_EQ(std::string(part->texels), r.texels_or_message) << r.why;
    else
      EXPECT_EQ(part.message(), r.texels_or_message) << r.why;
  }
  auto good = split_part("{\"width\":3,\"k\":\"v\"}\nab");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good->head, json({{"width", 3}, {"k", "v"}}));

  auto bad = split_part("{width:3}\nab");
  ASSERT_FALSE(bad.ok());
  // rfind with position 0 can match only at the start, so this is a prefix test. The reader's own
  // wording is left open; the next check asks just that some text follows.
  EXPECT_EQ(bad.message().rfind("picture head: ", 0), 0u) << bad.message();
  EXPECT_GT(bad.message().size(), std::string("picture head: ").size()) << "carries the reader's text";
}

// A drawing routine that counts its calls and makes `size` bytes.
struct Counting {
  // Atomic because ThreadsShareOneEntry may draw from several threads at once.
  std::atomic<int> draws{0};
  size_t size = 4;
  Draw draw() {
    // The routine holds a pointer to this object, so the Counting must outlive the Draw made from
    // it.
    return [this](const json& request) -> Result<std::string> {
      ++draws;
      return compact(request) + std::string(size, 'x');
    };
  }
};

TEST(PictureCacheTest, HitsShareBytesAndDrawOnce) {
  PictureCache cache;
  Counting c;
  auto a = cached(cache, "host", {{"kind", "k"}, {"n", 1}}, c.draw());
  auto b = cached(cache, "host", {{"n", 1}, {"kind", "k"}}, c.draw());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->get(), b->get()) << "the same shared bytes";
  EXPECT_EQ(c.draws, 1) << "key order does not matter";

  // JSON text keeps the number type: the integer is written as 1 and the floating-point value as
  // 1.0, hence two keys and a second draw.
  auto f = cached(cache, "host", {{"kind", "k"}, {"n", 1.0}}, c.draw());
  ASSERT_TRUE(f.ok());
  EXPECT_NE(a->get(), f->get());
  EXPECT_EQ(c.draws, 2) << "1 and 1.0 are written differently, so they are different keys";

  auto other_prefix = cached(cache, "atlas", {{"kind", "k"}, {"n", 1}}, c.draw());
  ASSERT_TRUE(other_prefix.ok());
  EXPECT_EQ(c.draws, 3) << "atlas and host keys differ";
  EXPECT_EQ(cache.size(), 3u);
}

TEST(PictureCacheTest, FailuresAreNotCached) {
  PictureCache cache;
  int draws = 0;
  Draw failing = [&](const json&) -> Result<std::string> {
    ++draws;
    return make_error(ErrorKind::invalid, "no canvas surface");
  };
  // The second round would find a kept entry if failures were stored; two draws and an empty cache
  // show that neither was.
  for (int i = 0; i < 2; ++i) {
    auto p = cached(cache, "host", {{"kind", "x"}}, failing);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.message(), "no canvas surface");
  }
  EXPECT_EQ(draws, 2);
  EXPECT_EQ(cache.size(), 0u);
}

TEST(PictureCacheTest, ExceptionsBecomeFailures) {
  PictureCache cache;
  // cached reports a std::exception as "picture: " and its what() text.
  Draw throwing = [](const json&) -> Result<std::string> { throw std::runtime_error("boom"); };
  auto p = cached(cache, "host", {{"kind", "x"}}, throwing);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.message(), "picture: boom");
}

TEST(PictureCacheTest, EvictsFirstInFirstOut) {
  PictureCache cache;
  Counting c;
  // Sixty-four small pictures reach the entry bound but stay far below the byte bound. The repeat
  // of key 0 is a hit and leaves the queue as it was, so key 64 pushes out key 0.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(cached(cache, "host", {{"i", i}}, c.draw()).ok());
  ASSERT_TRUE(cached(cache, "host", {{"i", 0}}, c.draw()).ok());
  EXPECT_EQ(c.draws, 64) << "a hit";
  ASSERT_TRUE(cached(cache, "host", {{"i", 64}}, c.draw()).ok());
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_FALSE(cache.find(cache_key("host", {{"i", 0}}))) << "the oldest goes though it was just read";
  EXPECT_TRUE(cache.find(cache_key("host", {{"i", 1}})));
  EXPECT_TRUE(cache.find(cache_key("host", {{"i", 64}})));
}

TEST(PictureCacheTest, ByteBound) {
  const uint64_t limit = PictureCache::kMaxBytes;
  struct Row {
    uint64_t size;
    bool kept;
    const char* why;
  } rows[] = {
      {limit, true, "exactly 48 MiB is cached"},
      {limit + 1, false, "one byte more is returned uncached"},
  };
  for (const Row& r : rows) {
    PictureCache cache;
    auto picture = std::make_shared<const std::string>(r.size, 'x');
    Picture back = cache.insert("k", picture);
    EXPECT_EQ(back.get(), picture.get()) << r.why;
    EXPECT_EQ(static_cast<bool>(cache.find("k")), r.kept) << r.why;
    EXPECT_EQ(cache.total_bytes(), r.kept ? r.size : 0) << r.why;
  }

  PictureCache cache;
  // A quarter is 12,582,912 bytes, and three make 37,748,736. Adding a quarter and one byte would
  // bring the total to 50,331,649, one above the limit, so a goes; b, c and d then add up to
  // 37,748,737.
  const uint64_t quarter = limit / 4;
  for (const char* k : {"a", "b", "c"}) cache.insert(k, std::make_shared<const std::string>(quarter, 'x'));
  EXPECT_EQ(cache.total_bytes(), 3 * quarter);
  cache.insert("d", std::make_shared<const std::string>(quarter + 1, 'x'));
  EXPECT_FALSE(cache.find("a")) << "evicted from the oldest end until the new one fits";
  EXPECT_TRUE(cache.find("b"));
  EXPECT_TRUE(cache.find("d"));
  EXPECT_EQ(cache.total_bytes(), 3 * quarter + 1);
}

TEST(PictureCacheTest, SecondInsertOfAKeyGetsTheFirstPicture) {
  PictureCache cache;
  auto first = std::make_shared<const std::string>("one");
  auto second = std::make_shared<const std::string>("two");
  EXPECT_EQ(cache.insert("k", first).get(), first.get());
  EXPECT_EQ(cache.insert("k", second).get(), first.get());
  // Three bytes, not six: the second insert returns before it touches the total or the queue.
  EXPECT_EQ(cache.total_bytes(), 3u);
}

TEST(PictureCacheTest, ThreadsShareOneEntry) {
  PictureCache cache;
  Counting c;
  // Sized before the threads start, so each writes its own slot and the vector does not reallocate
  // under them.
  std::vector<Picture> got(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      auto p = cached(cache, "host", {{"kind", "same"}}, c.draw());
      if (p.ok()) got[t] = *p;
    });
  for (auto& t : threads) t.join();
  // How many threads drew is left open, as several may miss before the first insert. If all calls
  // failed, the slots would be equal nulls, which the size check below exposes.
  for (const Picture& p : got) EXPECT_EQ(p.get(), got[0].get()) << "every thread ends with the kept bytes";
  EXPECT_EQ(cache.size(), 1u);
}

TEST(HostCachedTest, ProcessCacheServesPlaceholders) {
  // The extra member makes a key that the other tests here do not use in the shared cache;
  // placeholder drawing ignores it.
  const json request = {{"kind", "sparkField.layerCut"}, {"probe", "host_cached"}};
  auto a = host_cached(request);
  auto b = host_cached(request);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->get(), b->get());
  EXPECT_TRUE(picture_cache().find(cache_key("host", request)));
  auto bad = host_cached({{"kind", "nothing.here"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), R"(the plugin does not draw "nothing.here" yet)");
  EXPECT_FALSE(picture_cache().find(cache_key("host", {{"kind", "nothing.here"}})));
}

}  // namespace
}  // namespace qv::pictures
