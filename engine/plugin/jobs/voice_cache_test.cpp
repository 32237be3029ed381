/*
 * Checks the cache's names, the size test for the model, the copying of a kept voice and the
 * pruning, with real files below a home folder of the test's own. Expected texts are built from
 * the same small voice as the record on disk, and file times are set by hand so that the pruning
 * order is known.
 */
#include "plugin/jobs/voice_cache.h"

#include <cstring>
#include <set>

#include "plugin/jobs/jobs_testing.h"
#include "plugin/jobs/quorvel_jobs.h"
#include "plugin/jobs/song_cache.h"

namespace qv::jobs {
namespace {

using testing::HomeTest;
using testing::set_mtime;
using testing::write_text;

qvsound::Voice small_voice() {
  qvsound::Voice v;
  v.dt = 0.01;
  v.full = 0.5;
  v.leak = 0.01;
  v.rms = {0.0, 0.3, 0.4, 0.0, 0.2};
  return v;
}

class VoiceCache : public HomeTest {};

TEST_F(VoiceCache, RecordAndModelNames) {
  // Both songs have the same name and content and lie in different folders. The name is a lone
  // dash, for which the stem comes out as "song", so the hash has to tell the records apart.
  const fs::path a = home_ / "one" / "\xe2\x80\x93.wav", b = home_ / "two" / "\xe2\x80\x93.wav";
  write_text(a, "x");
  write_text(b, "x");
  auto pa = voice_path(*song_hash(a.string()), a.string());
  auto pb = voice_path(*song_hash(b.string()), b.string());
  ASSERT_TRUE(pa.ok() && pb.ok());
  EXPECT_EQ(pa->filename().string(), "song-" + hex16(*song_hash(a.string())) + ".json");
  EXPECT_EQ(pa->parent_path(), voices_);
  EXPECT_NE(*pa, *pb) << "same names in two folders are two songs";
  auto model = model_path();
  ASSERT_TRUE(model.ok());
  EXPECT_EQ(model->string(), (home_ / "Library/Caches/Quorvel/Models").string() + "/htdemucs-" +
                                 std::string(model_digest().substr(0, 8)) + ".safetensors");
  EXPECT_EQ(model_url(), "https://content.quorvel.com/models/stems/v1/" + std::string(model_digest()) +
                             "/htdemucs.safetensors");
  EXPECT_EQ(model_digest().size(), 64u);
}

TEST_F(VoiceCache, ModelHereOnlyAtFullSize) {
  EXPECT_EQ(qv_voice_model_here(), 0) << "no file";
  const fs::path model = *model_path();
  write_text(model, "");
  // One byte short and one byte over must both fail, which shows an exact comparison. resize_file
  // sets the length without the test writing 84 MB.
  for (uint64_t size : {model_size_bytes - 1, model_size_bytes + 1}) {
    fs::resize_file(model, size);
    EXPECT_EQ(qv_voice_model_here(), 0) << size;
  }
  fs::resize_file(model, model_size_bytes);
  EXPECT_EQ(qv_voice_model_here(), 1);
  ::unsetenv("HOME");
  EXPECT_EQ(qv_voice_model_here(), 0) << "no cache folder";
}

TEST_F(VoiceCache, KeptTextIsCopiedOnlyWhole) {
  const fs::path record = voices_ / "r.json";
  write_text(record, small_voice().to_json().dump());
  const std::string text = small_voice().to_text();
  const auto len = static_cast<int32_t>(text.size());
  double share = -1;
  EXPECT_EQ(qv_voice_kept(record.c_str(), nullptr, 0, &share), len);
  EXPECT_EQ(share, qvsound::voice_share(small_voice()));
  // Filled with x, so a call that should write nothing can be told from one that wrote.
  std::vector<char> buffer(text.size() + 8, 'x');
  EXPECT_EQ(qv_voice_kept(record.c_str(), buffer.data(), len, nullptr), len);
  EXPECT_EQ(buffer[0], 'x') << "a buffer of the text's length gets nothing";
  // One byte more than the text makes room for the terminator, and the whole text arrives.
  EXPECT_EQ(qv_voice_kept(record.c_str(), buffer.data(), len + 1, nullptr), len);
  EXPECT_EQ(std::string(buffer.data()), text);

  const fs::path broken = voices_ / "broken.json";
  write_text(broken, "{\"rms\": [0.1,");
  const std::string missing = (voices_ / "none.json").string();
  // The rows follow the order of the checks: null, capacity, UTF-8, reading, parsing. The last two
  // are compared by prefix because the parser's own words follow.
  struct Row {
    const char* path;
    int32_t capacity;
    std::string failure;  // a prefix
  } rows[] = {
      {nullptr, 10, "no voice"},
      {record.c_str(), -1, "a negative buffer length"},
      {"\xc3(", 10, "the voice path is not UTF-8"},
      {missing.c_str(), 10, "the voice " + missing + " cannot be read: No such file or directory"},
      {broken.c_str(), 10, "the voice is not JSON: "},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(qv_voice_kept(r.path, buffer.data(), r.capacity, &share), -1);
    // rfind with position 0 can match at the start alone, so this is a test for a prefix.
    EXPECT_EQ(std::string(qv_voice_error()).rfind(r.failure, 0), 0u) << qv_voice_error();
  }
}

TEST_F(VoiceCache, PruningKeepsTheNewest64) {
  fs::create_directories(voices_);
  // Times 1000 to 1069 are all different, so the result does not depend on the order in which the
  // folder is listed.
  for (int i = 0; i < 70; ++i) {
    const fs::path p = voices_ / ("r" + std::to_string(i) + ".json");
    write_text(p, "{}");
    set_mtime(p, 1000 + i);
  }
  // The oldest file of all: it would go first if names without .json were counted.
  write_text(voices_ / "keep.txt", "not a record");
  set_mtime(voices_ / "keep.txt", 1);
  prune_voices(voices_);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(voices_)) left.insert(e.path().filename().string());
  EXPECT_EQ(left.size(), 65u);
  EXPECT_TRUE(left.count("keep.txt"));
  // 70 records less 64 kept are the six oldest, r0 to r5.
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(left.count("r" + std::to_string(i) + ".json")) << i;
  EXPECT_TRUE(left.count("r6.json"));
}

}  // namespace
}  // namespace qv::jobs
