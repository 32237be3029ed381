// The frame on the GPU: a picture with a few bright spots goes through
// detection, selection, the serial pass and the overlay; the counters,
// lists and marks it leaves are checked against a CPU twin of the serial
// and rank decisions, over a few frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/defaults/defaults.h"
#include "render/fx/brand_generator2/brand_generator2.h"
#include "render/fx/brand_generator2/text.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/node/effect_testing.h"

namespace {

using nlohmann::json;
using namespace qv::fx::brand_generator2;
using qv::test::Rgba;

class BrandGenerator2Gpu : public qv::test::GpuTest {};

// Plain white tiles: every glyph covers its whole tile.
qv::GlyphAtlas solid_atlas(qv::Gpu& gpu, const json& request) {
  qv::GlyphAtlas atlas;
  for (char32_t c : to_u32(request["glyphs"].get<std::string>())) atlas.glyphs.push_back(to_utf8(c));
  atlas.font_family = request["fontFamily"];
  atlas.layout = "center";
  atlas.cols = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(atlas.glyphs.size()))));
  atlas.rows = static_cast<uint32_t>((atlas.glyphs.size() + atlas.cols - 1) / atlas.cols);
  const qv::Size size{atlas.cols * 4, atlas.rows * 4};
  std::vector<std::byte> px(size.width * size.height * 4, std::byte{255});
  atlas.texture = *gpu.upload(size, WGPUTextureFormat_RGBA8Unorm, px, "test.atlas");
  return atlas;
}

void answer(qv::Gpu& gpu, BrandGenerator2& node, const json& values, qv::Size size) {
  const auto requests = node.host_requests(values, size, size);
  for (size_t i = 0; i < requests.size(); ++i) {
    qv::HostPicture picture;
    picture.head = {{"advances", std::vector<double>(to_u32(requests[i]["chars"].get<std::string>()).size(), 0.55)}};
    node.use_host_picture(i, std::move(picture));
  }
  const json requests_for_atlases = node.atlas_request_sized(values, size).value();
  for (const json& r : requests_for_atlases) node.use_glyph_atlas(solid_atlas(gpu, r));
}

// Dark picture, bright square spots.
std::vector<Rgba> spots(qv::Size size) {
  std::vector<Rgba> px(size.width * size.height, Rgba{0.02f, 0.02f, 0.02f, 1});
  const int centres[][2] = {{12, 14}, {40, 10}, {26, 34}, {50, 44}, {14, 50}};
  for (const auto& c : centres)
    for (int y = c[1] - 2; y <= c[1] + 2; ++y)
      for (int x = c[0] - 2; x <= c[0] + 2; ++x) px[y * size.width + x] = {0.9f, 0.9f, 0.9f, 1};
  return px;
}

std::vector<float> read_floats(qv::Gpu& gpu, WGPUBuffer buffer, uint64_t bytes) {
  qv::wgpu::Buffer staging = gpu.buffer(bytes, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, "test.staging");
  qv::Frame frame = gpu.frame();
  wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), buffer, 0, staging.get(), 0, bytes);
  frame.submit();
  auto got = qv::read_buffer(gpu, staging.get(), 0, bytes);
  EXPECT_TRUE(got.ok()) << got.message();
  std::vector<float> out(bytes / 4);
  if (got.ok()) std::memcpy(out.data(), got->data(), bytes);
  return out;
}

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

struct Drawn {
  std::vector<Rgba> pixels;
  std::vector<float> frame, stat;
  std::vector<uint32_t> counts, lists;
};

Drawn draw(qv::Gpu& gpu, BrandGenerator2& node, const qv::Target& source, qv::Size size, const json& values,
           double t) {
  Drawn d;
  auto px = qv::test::apply_node(gpu, node, source, size, values, t, qv::StepClock{});
  EXPECT_TRUE(px.ok()) << px.message();
  if (px.ok()) d.pixels = *px;
  d.frame = read_floats(gpu, node.passes()->frame_buffer(), kFrameBytes);
  d.stat = read_floats(gpu, node.passes()->stat_buffer(), kStatBytes);
  for (float f : read_floats(gpu, node.passes()->counts_buffer(), kCountsBytes)) d.counts.push_back(bits(f));
  for (float f : read_floats(gpu, node.passes()->lists_buffer(), kListsBytes)) d.lists.push_back(bits(f));
  return d;
}

// The twin of the serial and rank decisions, from the marks the GPU left.
struct Twin {
  std::vector<uint32_t> sorted;
  uint32_t visible = 0;
  std::optional<float> cut;
  uint32_t hub = 0xffffffffu;
};

Twin twin(const Drawn& d, size_t sites, double most_marks, double leads_key) {
  Twin t;
  const auto mark = [&](size_t i, size_t c) { return d.frame[8 * i + c]; };
  for (size_t i = 0; i < sites; ++i) {
    if (mark(i, 3) > 0.002f) t.sorted.push_back(static_cast<uint32_t>(i));
    if (mark(i, 3) >= 0.5f) ++t.visible;
  }
  const uint32_t most = static_cast<uint32_t>(std::max(1.0, std::round(most_marks)));
  std::vector<uint32_t> lit(d.lists.begin(), d.lists.begin() + d.counts[0]);
  if (lit.size() > most) {
    std::sort(lit.begin(), lit.end(), [&](uint32_t a, uint32_t b) {
      return mark(a, 2) != mark(b, 2) ? mark(a, 2) > mark(b, 2) : a < b;
    });
    t.cut = mark(lit[most - 1], 2);
  }
  // Leads: the strong marks, the best 3 x leads + 1 of them, then the lowest h1.
  const size_t leads = static_cast<size_t>(std::min(3.0, std::round(leads_key)));
  std::vector<uint32_t> strong;
  for (uint32_t i : t.sorted)
    if (mark(i, 3) > 0.9f) strong.push_back(i);
  const auto h1 = [&](uint32_t i) { return d.stat[8 * i + 2]; };
  if (leads > 0 && !strong.empty()) {
    const size_t cut_index = std::min(strong.size() - 1, 3 * leads);
    std::vector<uint32_t> best = strong;
    std::sort(best.begin(), best.end(), [&](uint32_t a, uint32_t b) {
      if (mark(a, 2) != mark(b, 2)) return mark(a, 2) > mark(b, 2);
      return h1(a) != h1(b) ? h1(a) < h1(b) : a < b;
    });
    const float cut = mark(best[std::min(cut_index, best.size() - 1)], 2);
    std::vector<uint32_t> able;
    for (uint32_t i : strong)
      if (mark(i, 2) >= cut) able.push_back(i);
    std::stable_sort(able.begin(), able.end(), [&](uint32_t a, uint32_t b) { return h1(a) < h1(b); });
    able.resize(std::min(able.size(), leads));
    t.hub = *std::min_element(able.begin(), able.end());
  }
  return t;
}

TEST_F(BrandGenerator2Gpu, SelectsMarksAsTheTwinDoesOverFrames) {
  const qv::Size size{64, 64};
  auto source = qv::test::upload_half(gpu(), size, spots(size), "test.source");
  ASSERT_TRUE(source.ok()) << source.message();
  struct Case {
    const char* name;
    const char* changes;
  };
  const Case cases[] = {
      {"follow (defaults)", R"({})"},
      {"follow, few marks", R"({"maxMarks": 2})"},
      {"grid", R"({"layout": "grid", "threshold": 0.05})"},
      {"scatter, tree links", R"({"layout": "scatter", "links": "tree", "threshold": 0.05})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrandGenerator2 node(gpu());
    json values = *qv::defaults("brandGenerator2");
    const json changes = json::parse(c.changes);
    for (const auto& [key, value] : changes.items()) values[key] = value;
    answer(gpu(), node, values, size);
    std::optional<Drawn> first;
    for (int k = 0; k < 3; ++k) {
      const Drawn d = draw(gpu(), node, *source, size, values, k / 30.0);
      ASSERT_TRUE(node.still());
      const size_t n = node.still()->site_count;
      const Twin t = twin(d, n, values["maxMarks"].get<double>(), values["leadMarks"].get<double>());
      EXPECT_EQ(d.counts[5], t.sorted.size()) << "sorted";
      EXPECT_EQ(d.counts[4], t.visible) << "visible";
      EXPECT_TRUE(std::equal(t.sorted.begin(), t.sorted.end(), d.lists.begin() + 4096)) << "sorted list";
      if (t.cut) {
        EXPECT_EQ(bits(*t.cut), d.counts[1]) << "cut";
      }
      EXPECT_EQ(d.counts[8], t.hub) << "lead";
      EXPECT_EQ(d.lists[8192 + 1], t.sorted.size()) << "mark instances";
      EXPECT_GT(t.sorted.size(), 0u) << "the spots light marks";
      if (first) {
        EXPECT_EQ(d.counts, first->counts) << "a still picture keeps its marks, frame " << k;
        EXPECT_TRUE(std::equal(d.frame.begin(), d.frame.begin() + 2 * 4 * n, first->frame.begin()));
      } else {
        first = d;
      }
    }
  }
}

}  // namespace
