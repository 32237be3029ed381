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
  // The grid is as near to square as the count allows: 10 glyphs give 4 columns and (10 + 3) / 4 =
  // 3 rows, with 4 x 4 pixels per tile.
  atlas.cols = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(atlas.glyphs.size()))));
  atlas.rows = static_cast<uint32_t>((atlas.glyphs.size() + atlas.cols - 1) / atlas.cols);
  const qv::Size size{atlas.cols * 4, atlas.rows * 4};
  std::vector<std::byte> px(size.width * size.height * 4, std::byte{255});
  atlas.texture = *gpu.upload(size, WGPUTextureFormat_RGBA8Unorm, px, "test.atlas");
  return atlas;
}

// Plays the host's part before the first draw. The requests must be fetched first, since each
// answer is matched to its request by index. Every character gets an advance of 0.55 em, which the
// label widths checked later rely on.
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

// Dark picture, bright square spots, moved right by `dx` pixels.
std::vector<Rgba> spots(qv::Size size, int dx = 0) {
  std::vector<Rgba> px(size.width * size.height, Rgba{0.02f, 0.02f, 0.02f, 1});
  const int centres[][2] = {{12, 14}, {40, 10}, {26, 34}, {50, 44}, {14, 50}};
  // Each spot is a 5 x 5 square around its centre and must stay inside the picture. At 64 pixels
  // wide the rightmost centre, 50, allows a `dx` of up to 11.
  for (const auto& c : centres)
    for (int y = c[1] - 2; y <= c[1] + 2; ++y)
      for (int x = c[0] - 2 + dx; x <= c[0] + 2 + dx; ++x) px[y * size.width + x] = {0.9f, 0.9f, 0.9f, 1};
  return px;
}

std::vector<float> read_floats(qv::Gpu& gpu, WGPUBuffer buffer, uint64_t bytes) {
  // A buffer that can be mapped for reading may otherwise only be a copy destination, so the
  // contents go through a staging buffer. `bytes` must be a multiple of 4. A failed read is
  // reported and returns zeros.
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

// Counters and lists are integers read back through a float vector; copying the bits restores
// them, where a numeric conversion would not.
uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// A snapshot of one frame. `frame` starts with eight floats per site: position in 0 and 1,
// strength in 2, light in 3. `counts` holds the lit marks in 0, the bits of the cut in 1, the
// visible marks in 4, the sorted ones in 5, the labels in 6, the lead in 8 and the cells that may
// start points in 9. `lists` holds the lit sites from 0, the sorted ones from 4096 and draw
// arguments from 8192.
struct Drawn {
  std::vector<Rgba> pixels;
  std::vector<float> frame, stat;
  std::vector<uint32_t> counts, lists;
};

Drawn draw(qv::Gpu& gpu, BrandGenerator2& node, const qv::Target& source, qv::Size size, const json& values,
           double t, const qv::StepClock& clock = {}) {
  Drawn d;
  auto px = qv::test::apply_node(gpu, node, source, size, values, t, clock);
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
  std::vector<std::vector<int>> links;  // per sorted entry, the sites its slots join
  uint32_t visible = 0;
  // Empty when the lit marks fit within the budget and no cut is needed.
  std::optional<float> cut;
  // This value means no lead, and the GPU's counter must hold the same one.
  uint32_t hub = 0xffffffffu;
};

// Works from the marks the GPU wrote, so it checks the decisions made on them and not the
// detection before them.
Twin twin(const Drawn& d, size_t sites, double most_marks, double leads_key) {
  Twin t;
  const auto mark = [&](size_t i, size_t c) { return d.frame[8 * i + c]; };
  for (size_t i = 0; i < sites; ++i) {
    // A faint mark still counts as sorted; it is visible only from 0.5 and strong enough to lead
    // only above 0.9. Walking the sites upwards leaves `sorted` in site order.
    if (mark(i, 3) > 0.002f) t.sorted.push_back(static_cast<uint32_t>(i));
    if (mark(i, 3) >= 0.5f) ++t.visible;
  }
  const uint32_t most = static_cast<uint32_t>(std::max(1.0, std::round(most_marks)));
  std::vector<uint32_t> lit(d.lists.begin(), d.lists.begin() + d.counts[0]);
  // The cut is the strength of the last mark within the budget: with a budget of 2 it is that of
  // the second strongest. Equal strengths go to the lower site, which keeps the order definite.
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
    // The index of the weakest mark that may still lead: 2 leads give index 6, the seventh best.
    // With only 4 strong marks it stops at 3 and all of them qualify.
    const size_t cut_index = std::min(strong.size() - 1, 3 * leads);
    std::vector<uint32_t> best = strong;
    std::sort(best.begin(), best.end(), [&](uint32_t a, uint32_t b) {
      if (mark(a, 2) != mark(b, 2)) return mark(a, 2) > mark(b, 2);
      return h1(a) != h1(b) ? h1(a) < h1(b) : a < b;
    });
    const float cut = mark(best[std::min(cut_index, best.size() - 1)], 2);
    std::vector<uint32_t> able;
    // Comparing by strength lets in marks that tie with the cut, so there can be more than 3 x
    // leads + 1 candidates.
    for (uint32_t i : strong)
      if (mark(i, 2) >= cut) able.push_back(i);
    // The stable sort keeps candidates with an equal h1 in site order.
    std::stable_sort(able.begin(), able.end(), [&](uint32_t a, uint32_t b) { return h1(a) < h1(b); });
    able.resize(std::min(able.size(), leads));
    // The hub is the lowest site number among the chosen leads, not the strongest of them.
    t.hub = *std::min_element(able.begin(), able.end());
  }
  return t;
}

// The sites each sorted mark joins: the nearest within the reach (mode 0) or
// its parent in the tree grown from the first sorted mark (mode 1).
void twin_links(Twin& t, const Drawn& d, int mode, double neighbours, double reach) {
  const auto pos = [&](uint32_t i) { return std::array<float, 2>{d.frame[8 * i], d.frame[8 * i + 1]}; };
  const auto dist = [&](uint32_t a, uint32_t b) {
    const auto p = pos(a), q = pos(b);
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]));
  };
  const size_t n = t.sorted.size();
  // Every sorted mark gets a list, even if it stays empty, so the caller can index by sorted
  // position.
  t.links.assign(n, {});
  if (mode == 0) {
    // The upper limit of 12 is the number of link slots each site has in the frame buffer.
    const size_t want = static_cast<size_t>(std::min(12.0, std::max(1.0, std::round(neighbours))));
    for (size_t e = 0; e < n; ++e) {
      std::vector<uint32_t> near;
      for (uint32_t j : t.sorted)
        if (j != t.sorted[e] && dist(t.sorted[e], j) <= reach) near.push_back(j);
      // Equal distances go to the lower site number. The order matters, because the slots are
      // compared one by one.
      std::sort(near.begin(), near.end(), [&](uint32_t a, uint32_t b) {
        const float da = dist(t.sorted[e], a), db = dist(t.sorted[e], b);
        return da != db ? da < db : a < b;
      });
      for (size_t k = 0; k < near.size() && k < want; ++k) t.links[e].push_back(static_cast<int>(near[k]));
    }
    return;
  }
  // Prim's algorithm over positions in `sorted`, not site numbers: `best` is the distance to the
  // tree so far and `parent` the entry at its other end. The large start value stands for not
  // reached yet.
  std::vector<float> best(n, 3.0e38f);
  std::vector<int> parent(n, -1);
  std::vector<bool> done(n, false);
  // Makes the first sorted mark the root; its parent stays -1, so it has no link of its own.
  if (n > 0) best[0] = 0;
  for (size_t step = 0; step < n && n >= 2; ++step) {
    size_t k = n;
    // The strict comparison gives ties to the earliest entry.
    for (size_t e = 0; e < n; ++e)
      if (!done[e] && (k == n || best[e] < best[k])) k = e;
    done[k] = true;
    // A mark beyond the reach loses its link but still joins the tree, so later marks can hang
    // from it.
    if (parent[k] >= 0 && best[k] <= reach) t.links[k].push_back(static_cast<int>(t.sorted[parent[k]]));
    for (size_t e = 0; e < n; ++e) {
      const float dd = dist(t.sorted[k], t.sorted[e]);
      if (!done[e] && dd < best[e]) {
        best[e] = dd;
        parent[e] = static_cast<int>(k);
      }
    }
  }
}

// The link slots start at vec4 8192, twelve to a site, with the joined site in the first component
// and a negative number for an empty slot. Slot 3 of site 2 is at float 4 x (8192 + 27) = 32876.
std::vector<int> gpu_links(const Drawn& d, uint32_t site) {
  std::vector<int> out;
  for (size_t k = 0; k < 12; ++k) {
    const float j = d.frame[4 * (8192 + 12 * site + k)];
    if (j >= 0) out.push_back(static_cast<int>(j));
  }
  return out;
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
    // The changes go on top of the full defaults, so each case differs only in the keys it names.
    for (const auto& [key, value] : changes.items()) values[key] = value;
    answer(gpu(), node, values, size);
    std::optional<Drawn> first;
    // The same picture is drawn at three times; frames two and three must repeat the first frame's
    // marks.
    for (int k = 0; k < 3; ++k) {
      const Drawn d = draw(gpu(), node, *source, size, values, k / 30.0);
      ASSERT_TRUE(node.still());
      const size_t n = node.still()->site_count;
      const Twin t = twin(d, n, values["maxMarks"].get<double>(), values["leadMarks"].get<double>());
      EXPECT_EQ(d.counts[5], t.sorted.size()) << "sorted";
      EXPECT_EQ(d.counts[4], t.visible) << "visible";
      EXPECT_TRUE(std::equal(t.sorted.begin(), t.sorted.end(), d.lists.begin() + 4096)) << "sorted list";
      // With all lit marks inside the budget the twin has no cut, so that counter is left
      // unchecked.
      if (t.cut) {
        EXPECT_EQ(bits(*t.cut), d.counts[1]) << "cut";
      }
      EXPECT_EQ(d.counts[8], t.hub) << "lead";
      // The second word of indirect draw arguments is the instance count, so one instance is drawn
      // per sorted mark.
      EXPECT_EQ(d.lists[8192 + 1], t.sorted.size()) << "mark instances";
      EXPECT_GT(t.sorted.size(), 0u) << "the spots light marks";
      Twin joined = t;
      // Lengths are percentages of the 64-pixel side: a reach of 25 would be 16 pixels.
      const double S = 64, reach = values["reach"].get<double>() / 100 * S;
      twin_links(joined, d, values["links"] == "tree" ? 1 : 0, values["neighbours"].get<double>(), reach);
      for (size_t e = 0; e < joined.sorted.size(); ++e)
        EXPECT_EQ(gpu_links(d, joined.sorted[e]), joined.links[e]) << "links of site " << joined.sorted[e];
      // Coordinate labels: "x,y" in whole document pixels, every advance 0.55 em.
      const double fs = values["labelSize"].get<double>() / 100 * S;
      EXPECT_GT(d.counts[6], 0u) << "some labels fit";
      for (uint32_t j = 0; j < d.counts[6]; ++j) {
        // Label records start at vec4 57344 and take five vec4s each: the site is in float 0, the
        // width in 4 and the glyph count in 5.
        const float* rec = &d.frame[4 * (57344 + 5 * j)];
        const auto site = static_cast<size_t>(rec[0]);
        const std::string text = std::to_string(std::lrint(d.frame[8 * site])) + "," +
                                 std::to_string(std::lrint(d.frame[8 * site + 1]));
        EXPECT_EQ(rec[5], static_cast<float>(text.size())) << "glyphs of label " << j << " " << text;
        // Each glyph takes its advance of 0.55 em plus 0.02 em of spacing. The text "12,14" has 5
        // glyphs and is 5 x 0.57 = 2.85 em wide.
        EXPECT_NEAR(rec[4], text.size() * (0.55 + 0.02) * fs, 1e-3) << "width of label " << j;
      }
      if (first) {
        EXPECT_EQ(d.counts, first->counts) << "a still picture keeps its marks, frame " << k;
        // Covers both vec4s of every site, so position, strength and light must match exactly.
        EXPECT_TRUE(std::equal(d.frame.begin(), d.frame.begin() + 2 * 4 * n, first->frame.begin()));
      } else {
        first = d;
      }
    }
  }
}

}  // namespace

namespace {

struct Points {
  std::vector<std::array<float, 4>> at;  // position, strength, in use, per slot
  float serial = 0, live = 0;
};

// The track buffer begins with the serial and the live count. The 256 point slots follow from vec4
// 65 at six vec4s each, so slot 1 starts at float 4 x 71 = 284. Only the first vec4 of a slot is
// kept.
Points points(qv::Gpu& gpu, const BrandGenerator2& node) {
  const std::vector<float> t = read_floats(gpu, node.passes()->track_buffer(), kTrackBytes);
  Points p;
  p.serial = t[0];
  p.live = t[1];
  for (size_t s = 0; s < 256; ++s) {
    const float* v = &t[4 * (65 + 6 * s)];
    p.at.push_back({v[0], v[1], v[2], v[3]});
  }
  return p;
}

// Steps one node through a birth, two steps forward, a repeated time and a jump back. The order of
// the draws matters, since each step starts from the points the one before it left.
TEST_F(BrandGenerator2Gpu, StuckPointsStayPutAndRepeatWhenDrawnAgain) {
  const qv::Size size{64, 64};
  auto source = qv::test::upload_half(gpu(), size, spots(size), "test.source");
  ASSERT_TRUE(source.ok()) << source.message();
  BrandGenerator2 node(gpu());
  json values = *qv::defaults("brandGenerator2");
  values["layout"] = "stick";
  // A small budget, so that the spawn normally has to choose among the eligible cells.
  values["maxMarks"] = 3;
  answer(gpu(), node, values, size);

  const Drawn first = draw(gpu(), node, *source, size, values, 0);
  const Points born = points(gpu(), node);
  const uint32_t eligible = first.counts[9];
  ASSERT_GT(eligible, 0u) << "lit cells may start points";
  EXPECT_EQ(born.live, 0) << "the head counts the live points before the spawn";
  size_t in_use = 0;
  for (const auto& p : born.at) in_use += p[3] > 0.5f;
  EXPECT_EQ(in_use, std::min<size_t>(3, eligible)) << "the budget is Most marks";
  EXPECT_EQ(born.serial, static_cast<float>(in_use)) << "the serial moves on by the points born";
  // The twin of the spawn: the strongest flagged cells, in free-slot order.
  std::vector<uint32_t> flagged(first.lists.begin(), first.lists.begin() + eligible);
  const auto cell = [&](uint32_t c, size_t k) { return first.frame[8 * c + k]; };
  std::sort(flagged.begin(), flagged.end(),
            [&](uint32_t a, uint32_t b) { return cell(a, 2) != cell(b, 2) ? cell(a, 2) > cell(b, 2) : a < b; });
  // The strongest cell goes to slot 0, the next to slot 1 and so on, as all slots are free at the
  // start. Positions are copied, so they must be equal to the bit.
  for (size_t r = 0; r < in_use; ++r) {
    EXPECT_EQ(born.at[r][0], cell(flagged[r], 0)) << "slot " << r;
    EXPECT_EQ(born.at[r][1], cell(flagged[r], 1)) << "slot " << r;
  }

  // A still picture: every later step finds the points where they were.
  draw(gpu(), node, *source, size, values, 1 / 30.0);
  const Drawn second = draw(gpu(), node, *source, size, values, 2 / 30.0);
  const Points later = points(gpu(), node);
  for (size_t s = 0; s < in_use; ++s) {
    EXPECT_EQ(later.at[s][0], born.at[s][0]) << "slot " << s;
    EXPECT_EQ(later.at[s][1], born.at[s][1]) << "slot " << s;
  }
  // The same time again restores the backup and repeats the step.
  const Drawn again = draw(gpu(), node, *source, size, values, 2 / 30.0);
  EXPECT_EQ(again.counts, second.counts);
  EXPECT_TRUE(std::equal(again.frame.begin(), again.frame.begin() + 8 * 256, second.frame.begin()));
  EXPECT_EQ(points(gpu(), node).serial, later.serial);
  EXPECT_EQ(again.counts[5], in_use) << "every point is drawn";
  // A jump back starts over: the first step has no points to track.
  draw(gpu(), node, *source, size, values, 0.5 / 30.0);
  EXPECT_EQ(points(gpu(), node).serial, static_cast<float>(in_use)) << "born again from serial 0";
}

}  // namespace

namespace {

// Draws twice with the same node, picture and time, so the moves in the clock are the only
// difference between the two frames.
TEST_F(BrandGenerator2Gpu, SoundMovesSwellTheMarks) {
  const qv::Size size{64, 64};
  auto source = qv::test::upload_half(gpu(), size, spots(size), "test.source");
  ASSERT_TRUE(source.ok()) << source.message();
  const json values = *qv::defaults("brandGenerator2");
  BrandGenerator2 node(gpu());
  answer(gpu(), node, values, size);
  const Drawn still = draw(gpu(), node, *source, size, values, 0);
  qv::StepClock clock;
  clock.moves = qv::test::moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}});
  const Drawn moved = draw(gpu(), node, *source, size, values, 0, clock);
  const size_t n = node.still()->site_count;
  size_t grown = 0, lit = 0;
  for (size_t i = 0; i < n; ++i) {
    // Only sites lit in the frame without moves are compared; the others would say nothing about a
    // visible change.
    if (!(still.frame[8 * i + 3] > 0.002f)) continue;
    ++lit;
    // Counts any change in this component, larger or smaller.
    grown += moved.frame[8 * i + 6] != still.frame[8 * i + 6];
  }
  ASSERT_GT(lit, 0u);
  EXPECT_GT(grown, 0u) << "the moves resize lit marks";
  // The twin is run on the moved frame, so the sorted count must also agree with marks the moves
  // have altered.
  const Twin t = twin(moved, n, values["maxMarks"].get<double>(), values["leadMarks"].get<double>());
  EXPECT_EQ(moved.counts[5], t.sorted.size());
}

}  // namespace

namespace {

TEST_F(BrandGenerator2Gpu, StuckPointsFollowAMovingPicture) {
  const qv::Size size{64, 64};
  auto before = qv::test::upload_half(gpu(), size, spots(size), "test.before");
  // The same spots two pixels further right, which is the shift every point is expected to show.
  auto after = qv::test::upload_half(gpu(), size, spots(size, 2), "test.after");
  ASSERT_TRUE(before.ok() && after.ok());
  BrandGenerator2 node(gpu());
  json values = *qv::defaults("brandGenerator2");
  values["layout"] = "stick";
  answer(gpu(), node, values, size);
  draw(gpu(), node, *before, size, values, 0);
  draw(gpu(), node, *before, size, values, 1 / 30.0);  // the luma the next step matches against
  const Points was = points(gpu(), node);
  draw(gpu(), node, *after, size, values, 2 / 30.0);
  const Points now = points(gpu(), node);
  size_t followed = 0, tracked = 0;
  for (size_t s = 0; s < 256; ++s) {
    // A slot counts only if it is in use both before and after the move. One that was freed or
    // newly filled has no pair of positions to compare.
    if (was.at[s][3] < 0.5 || now.at[s][3] < 0.5) continue;
    ++tracked;
    // Tracking is allowed half a pixel of error on each axis: a point at x = 12 must end between
    // 13.5 and 14.5 with its y nearly unchanged.
    followed += std::fabs(now.at[s][0] - was.at[s][0] - 2) < 0.5f && std::fabs(now.at[s][1] - was.at[s][1]) < 0.5f;
  }
  // Without this check the equality below would also hold when no point was tracked at all.
  ASSERT_GT(tracked, 0u);
  EXPECT_EQ(followed, tracked) << "every point moves with the picture, two pixels right";
}

}  // namespace
