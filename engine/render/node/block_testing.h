// Test support only: never include this from library code.
//
// The scaffolding of the effects' parameter tests, beside effect_kit.h:
// blocks packed from values, key lists checked, tables of fallback and clamp
// rows run, and the motion blocks a twin's frame shares with the node's.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/node/effect_kit.h"
#include "render/node/frame.h"
#include "render/params/params.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"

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
