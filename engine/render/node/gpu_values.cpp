/*
 * Answers a model's platform function calls from results the GPU computed earlier, and notes the
 * arguments it has no result for. A miss returns 0, so a twin's output from that round is
 * provisional; `fetch` then evaluates the noted arguments, one shader call per function, and
 * `settle` runs the twin again.
 */
#include "render/node/gpu_values.h"

#include <algorithm>
#include <bit>
#include <string>

namespace qv::test {

namespace {

struct Call {
  const char* function;
  bool binary;
};
// `Fn` values index this table as well as `known_` and `wanted_`, so the rows must stay in the
// order of `Fn`.
constexpr Call calls[] = {{"platform_sin", false}, {"platform_cos", false}, {"platform_atan2", true},
                          {"platform_pow", true}};

}  // namespace

float GpuValues::value(Fn fn, float a, float b) {
  const size_t i = static_cast<size_t>(fn);
  // Keys are bit patterns, so -0 and +0 stay apart and a NaN finds itself again. A one-argument
  // function stores 0 for `b`, so differing values of `b` share one entry.
  const Args args{std::bit_cast<uint32_t>(a), calls[i].binary ? std::bit_cast<uint32_t>(b) : 0u};
  if (auto it = known_[i].find(args); it != known_[i].end()) return it->second;
  wanted_[i].push_back(args);
  return 0;
}

bool GpuValues::wanted() const {
  return std::any_of(wanted_.begin(), wanted_.end(), [](const auto& w) { return !w.empty(); });
}

bool GpuValues::fetch() {
  bool ok = true;
  for (size_t i = 0; i < fn_count; ++i) {
    std::vector<Args>& want = wanted_[i];
    if (want.empty()) continue;
    // `unique` drops only neighbours, hence the sort; an argument asked for three times is
    // computed once.
    std::sort(want.begin(), want.end());
    want.erase(std::unique(want.begin(), want.end()), want.end());
    const Call& c = calls[i];
    std::vector<uint32_t> words;
    for (const Args& a : want) {
      words.push_back(a[0]);
      if (c.binary) words.push_back(a[1]);
    }
    std::vector<look::Lane> lanes(c.binary ? 2 : 1, look::Lane::f32);
    const look::WgslCall call{"node/fixtures/platform.wgsl", c.function, lanes, look::Lane::f32, stage_};
    auto out = look::run_wgsl_function(gpu_, QV_SOURCE_DIR "/engine/render", call, words);
    if (out.ok() && out->size() == want.size()) {
      for (size_t k = 0; k < want.size(); ++k) known_[i][want[k]] = std::bit_cast<float>((*out)[k]);
    } else {
      ADD_FAILURE() << c.function << " on the GPU: " << (out.ok() ? "a short read-back" : out.message());
      ok = false;
    }
    // Cleared after a failure too; those arguments stay unknown and are noted again when next
    // asked for.
    want.clear();
  }
  return ok;
}

}  // namespace qv::test
