// Test support only: never include this from library code.
//
// The scaffolding of the effects' parameter tests, beside effect_kit.h:
// blocks packed from values, key lists checked, tables of fallback and clamp
// rows run, and the motion blocks a twin's frame shares with the node's.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/node/effect_kit.h"
#include "render/node/frame.h"
#include "render/params/params.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/uniform/block.h"

namespace qv::test {

// A packer's block of `values` for an output of `size` on the effect's own
// loop clock at `time_s` (no document loop): `pack_params(params, size, clock)`.
template <class Pack>
auto loop_pack_of(params::KeyList keys, Pack pack_params, const nlohmann::json& values, Size size, double time_s) {
  const params::Params p = params_of(keys, values);
  return pack_params(p, size, motion::loop_clock(p, false, time_s, 0));
}

// The same for a packer that takes the clock's inputs itself:
// `pack_params(params, size, false, time_s, 0)`.
template <class Pack>
auto still_pack_of(params::KeyList keys, Pack pack_params, const nlohmann::json& values, Size size, double time_s) {
  return pack_params(params_of(keys, values), size, false, time_s, 0);
}

// One place of a key list and the key it holds.
struct KeyAt {
  size_t index;
  std::string_view name;
};

// A key list as its test knows it: how many keys, and the key at some places.
inline void expect_key_list(params::KeyList keys, size_t count, std::initializer_list<KeyAt> at) {
  EXPECT_EQ(keys.size(), count) << "keys";
  for (const KeyAt& k : at) {
    if (k.index >= keys.size())
      ADD_FAILURE() << "no key at " << k.index << " (" << k.name << ")";
    else
      EXPECT_EQ(keys[k.index], k.name) << "key " << k.index;
  }
}

// The keys from `first` up to (not with) `end` stand in byte order.
inline void expect_sorted_keys(params::KeyList keys, size_t first, size_t end) {
  EXPECT_LE(end, keys.size()) << "the sorted run ends inside the list";
  for (size_t i = first + 1; i < end && i < keys.size(); ++i)
    EXPECT_LT(keys[i - 1], keys[i]) << "own keys in byte order: " << keys[i];
}

// How a table's numbers must match: to the bit, within four ulps (as
// EXPECT_DOUBLE_EQ) or within an absolute bound.
struct Match {
  enum Kind { exact, ulps, near } kind = exact;
  double bound = 0;
};
inline constexpr Match within_ulps{Match::ulps};
inline constexpr Match within(double bound) { return {Match::near, bound}; }

// One row of a table of fallback and clamp rows: the values packed, the
// lane read from the block (a member of it, or a function of it), the
// lane's value and what the row shows.
template <class Block>
struct LaneRow {
  nlohmann::json values;
  std::function<double(const Block&)> lane;
  double want;
  const char* why;
};

// The same row with what it shows first.
template <class Block>
struct NamedLaneRow {
  const char* why;
  nlohmann::json values;
  std::function<double(const Block&)> lane;
  double want;
};

// Runs a table of fallback and clamp rows: each row's `values` (or `over`)
// through `pack`, the row's `lane` of the result (a function or a member)
// against its `expected` (or `want`); a mismatch names the row's `why`.
template <class Rows, class Pack>
void expect_lanes(const Rows& rows, Pack&& pack, Match match = {}) {
  for (const auto& r : rows) {
    SCOPED_TRACE(r.why);
    double got;
    if constexpr (requires { r.values; })
      got = std::invoke(r.lane, pack(r.values));
    else
      got = std::invoke(r.lane, pack(r.over));
    double want;
    if constexpr (requires { r.expected; })
      want = r.expected;
    else
      want = r.want;
    switch (match.kind) {
      case Match::exact: EXPECT_EQ(got, want); break;
      case Match::ulps: EXPECT_DOUBLE_EQ(got, want); break;
      case Match::near: EXPECT_NEAR(got, want, match.bound); break;
    }
  }
}

// A lane's name as its member ("tone" of "tone.x") and the part after the
// dot (empty for a scalar lane); `index` is the part's place in "xyzw", npos
// unless the part is one of those letters.
struct LaneName {
  std::string_view member;
  std::string_view part;
  size_t index;
};
inline LaneName lane_name_of(std::string_view name) {
  const size_t dot = name.find('.');
  const std::string_view part = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  return {name.substr(0, dot), part,
          part.size() == 1 ? std::string_view("xyzw").find(part[0]) : std::string_view::npos};
}

// The number the shader reads from the lane of `block` called `name`: a
// scalar member ("levels") or a component of a vector member ("tone.x"), as
// the block writes it (an f32 lane as its binary32). Nothing for a name the
// block has no such lane of (matrices and arrays have none).
template <class Block>
std::optional<double> lane_of(const Block& block, std::string_view name) {
  const LaneName lane = lane_name_of(name);
  for (const blocks::Member& m : Block::qv_members_span()) {
    if (m.name != lane.member) continue;
    uint32_t at = m.offset;
    if (m.type->kind == blocks::Kind::vector) {
      if (lane.index >= m.type->width) return std::nullopt;
      at += 4 * static_cast<uint32_t>(lane.index);
    } else if (m.type->kind != blocks::Kind::scalar || !lane.part.empty()) {
      return std::nullopt;
    }
    std::vector<std::byte> bytes(Block::qv_size);
    block.qv_write(bytes);
    if (m.type->scalar == "u32") {
      uint32_t u;
      std::memcpy(&u, bytes.data() + at, 4);
      return u;
    }
    float f;
    std::memcpy(&f, bytes.data() + at, 4);
    return f;
  }
  return std::nullopt;
}

// The number a packer put in the lane of `block` called `name`, before the
// block writer narrows it: a scalar member ("levels") or a component of a
// vector member ("tone.x"). Nothing for a name the block has no such lane of.
template <class Block>
std::optional<double> packed_lane(const Block& block, std::string_view name) {
  const LaneName lane = lane_name_of(name);
  const size_t i = lane.index;
  std::optional<double> got;
  block.qv_visit([&](std::string_view m, const auto& field) {
    using Field = std::decay_t<decltype(field)>;
    if (m != lane.member) return;
    if constexpr (std::is_same_v<Field, double>) {
      if (lane.part.empty()) got = field;
    } else if constexpr (requires { field.x; field.y; }) {
      if (i == 0) got = field.x;
      if (i == 1) got = field.y;
      if constexpr (requires { field.z; })
        if (i == 2) got = field.z;
      if constexpr (requires { field.w; })
        if (i == 3) got = field.w;
    }
  });
  return got;
}

// A lane of a block, the number it holds and what that shows (or nothing).
struct LaneWant {
  std::string_view lane;
  double want;
  const char* why = nullptr;
};

// Each of `lanes` holds its number in `block` exactly, as packed (before the
// block writer narrows it).
template <class Block>
void expect_packed(const Block& block, std::initializer_list<LaneWant> lanes) {
  for (const LaneWant& l : lanes)
    EXPECT_EQ(packed_lane(block, l.lane), std::optional<double>(l.want)) << l.lane << ": " << (l.why ? l.why : "");
}

// A lane of a block, the key whose value it carries and that value.
struct LaneKey {
  std::string_view lane;
  std::string_view key;
  double want;
};

// The number a value gives a lane: a number, or a switch as 1 or 0; nothing
// for any other value.
inline std::optional<double> lane_value_of(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return std::nullopt;
}

// Each of `lanes` has its `want` in `values` at its key, and the lane of
// `block` holds it as the shader reads it (an f32 lane as its binary32).
template <class Block>
void expect_lanes_hold(const Block& block, const nlohmann::json& values, std::initializer_list<LaneKey> lanes) {
  for (const LaneKey& l : lanes) {
    SCOPED_TRACE(std::string(l.lane) + " <- " + std::string(l.key));
    const auto it = values.find(std::string(l.key));
    ASSERT_NE(it, values.end()) << "the values hold " << l.key;
    EXPECT_EQ(lane_value_of(*it), std::optional<double>(l.want)) << "the value of " << l.key;
    const std::optional<double> got = lane_of(block, l.lane);
    ASSERT_TRUE(got.has_value()) << "the block has a lane " << l.lane;
    std::string_view scalar = "f32";
    for (const blocks::Member& m : Block::qv_members_span())
      if (lane_name_of(l.lane).member == m.name) scalar = m.type->scalar;
    EXPECT_EQ(*got, scalar == "u32" ? blocks::to_uint32(l.want) : static_cast<double>(static_cast<float>(l.want)));
  }
}

// Each of `lanes` holds the render default of its key in the entry of
// `effect_id`, which is its `want`.
template <class Block>
void expect_lanes_hold_defaults(const Block& block, std::string_view effect_id, std::initializer_list<LaneKey> lanes) {
  expect_lanes_hold(block, render_defaults(effect_id), lanes);
}

// The lanes of `block`, the effect's block of the frame blocks `b`, hold
// their numbers as the shader reads them, and the frame's moves read edges.
template <class Blocks, class Block>
void expect_edge_frame(const Blocks& b, const Block& block,
                       std::initializer_list<std::pair<std::string_view, double>> lanes) {
  for (const auto& [name, want] : lanes)
    EXPECT_EQ(lane_of(block, name), std::optional<double>(static_cast<float>(want))) << name;
  EXPECT_EQ(b.moves.head.z, 1) << "the moves read edges";
}

// What an effect's `frame_blocks` packs from its render defaults for a 40 x 20
// output of an 80 x 40 source, with moves that read edges.
template <class FrameBlocks>
auto edge_frame_blocks(FrameBlocks frame_blocks, params::KeyList keys, std::string_view effect_id) {
  FrameStart start;
  start.moves.head.z = 1;
  return frame_blocks(params::Params::from_json(keys, render_defaults(effect_id)), Size{80, 40}, Size{40, 20},
                      StepClock{}, start);
}

// The linear value of an sRGB channel from 0 to 1, and of an sRGB byte, as
// the colour readers make them.
inline double linear_of(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
inline double linear_of_byte(int byte) { return linear_of(byte / 255.0); }

// The motion blocks a twin's frame shares with the node's: the displacement
// at `time_s` (no document loop), then the field motion and the moves of
// `start`.
template <class Blocks>
void set_motion_blocks(Blocks& b, const params::Params& p, const FrameStart& start, double time_s) {
  b.displace = motion::displacement_block(p, false, time_s, 0);
  b.field = start.field;
  b.moves = start.moves;
}

}  // namespace qv::test
