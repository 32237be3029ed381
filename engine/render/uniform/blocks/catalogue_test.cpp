/*
 * Checks the joined catalogue for consistency, against tables written out by hand here, and
 * against layouts reflected from WGSL text. Several tests loop over all_blocks(): struct blocks go
 * through check_placement for order and alignment and through gaps_of for unclaimed bytes, while
 * bare blocks have no members and are held to the size of their type. The light play rig and
 * counter buffers lie outside the catalogue, so two tests of their own render them as WGSL,
 * reflect the text and compare. The tests share no mutable state and can run in any order.
 */
#include "render/uniform/blocks/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "render/uniform/block_check.h"
#include "render/uniform/blocks/frame_graph.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/helpers.h"
#include "render/uniform/blocks/light.h"
#include "render/uniform/blocks/light_play.h"
#include "render/uniform/blocks/mosaic.h"
#include "render/uniform/blocks/overlay.h"
#include "render/uniform/blocks/particle.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"
#include "render/uniform/blocks/spark_field.h"

namespace {

using qv::blocks::BlockInfo;
using qv::blocks::Member;

// Bytes a to b, both included, as the catalogue states them.
struct Bytes {
  // Both ends are inclusive, so a four-byte hole at offset 12 is {12, 15}.
  uint32_t first, last;
  friend bool operator==(const Bytes&, const Bytes&) = default;
};

// Lets gtest print a mismatching range, or a vector of them, as numbers. It has to stay in the
// namespace of Bytes to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Bytes& b) { return os << b.first << " to " << b.last; }

// Every byte range the catalogue says belongs to no member. Every other
// block has none.
const std::map<std::string, std::vector<Bytes>>& stated_gaps() {
  // Keys are catalogue names, not WGSL struct names, since blocks that share a struct name can
  // differ in their holes: LookBlurPair leaves 56 to 63 open as well, LookBlurPairLookBlurFinish
  // does not. A new block with a hole needs a row here, or GapsAreExactlyTheStatedOnes fails.
  static const std::map<std::string, std::vector<Bytes>> gaps = {
      {"LookSource", {{20, 31}}},
      {"LookFinish", {{36, 39}}},
      {"HaloPrefilter", {{12, 15}, {28, 31}}},
      {"LookBlur", {{20, 31}}},
      {"LookBlurPair", {{24, 31}, {56, 63}}},
      {"LookBlurPairLookBlurFinish", {{24, 31}}},
      {"PressGlow", {{24, 31}, {44, 47}}},
      {"HalftoneParams", {{136, 143}}},
      {"PatternParams", {{108, 111}}},
      {"PatternParamsPatternCells", {{108, 111}}},
      {"RisoCellsParams", {{88, 95}}},
      {"PaperPrintParams", {{168, 175}, {204, 207}}},
      {"CrosshatchParams", {{104, 111}}},
      {"ContourParams", {{104, 111}}},
      {"EdgeParams", {{92, 95}}},
      {"WaveParams", {{100, 111}}},
      {"PlateParams", {{24, 31}}},
      {"OutlineParams", {{108, 111}}},
      {"CellParamsOutlineCells", {{44, 47}}},
      {"BlurParams", {{20, 31}}},
      {"DitherTextParams", {{20, 23}}},
      {"GridGlyphParams", {{244, 255}}},
      {"VhsParams", {{280, 287}}},
      {"GlassParams", {{140, 143}}},
      {"CrystalParams", {{136, 143}}},
      {"CrtParams", {{76, 79}, {136, 143}}},
      {"GlitchParams", {{124, 127}}},
      {"RibbonParams", {{136, 143}}},
      {"SortParams", {{132, 135}}},
      {"StardustParams", {{8, 15}}},
      {"DriftParams", {{20, 31}}},
      {"DownParams", {{20, 23}}},
      {"UpParams", {{28, 31}, {44, 47}}},
  };
  return gaps;
}

// Byte ranges of [0, size) that no member covers.
std::vector<Bytes> gaps_of(std::span<const Member> members, uint64_t size) {
  // Walks the members in list order with `at` as the first byte not yet covered. For PressGlow,
  // `amount` ends at 24 and `paper` starts at 32, giving 24 to 31; `paper` ends at 44 in a block
  // of 48 bytes, giving 44 to 47.
  std::vector<Bytes> out;
  uint32_t at = 0;
  // An end at or before `at` adds nothing, which also keeps end - 1 from wrapping when end is 0.
  auto gap_to = [&](uint64_t end) {
    if (end > at) out.push_back({at, static_cast<uint32_t>(end - 1)});
  };
  for (const Member& m : members) {
    gap_to(m.offset);
    // The maximum keeps `at` from moving back when a member lies inside an earlier one, so covered
    // bytes are not reported as a gap. The overlap itself is for check_placement to report.
    at = std::max(at, m.offset + m.type->size);
  }
  gap_to(size);
  return out;
}

// Member placement by WGSL's rules: each member aligned, in ascending order,
// no two overlapping, the size a multiple of the struct's alignment and
// holding the last member.
void check_placement(std::string_view what, std::span<const Member> members, uint64_t size) {
  SCOPED_TRACE(std::string(what));
  // A fatal failure leaves only this helper, so the caller's loop still goes on to the next block.
  ASSERT_FALSE(members.empty());
  // Starts at 1, the weakest alignment, and grows to the strictest one among the members, which is
  // the alignment of the struct.
  uint32_t align = 1;
  uint32_t end = 0;
  std::set<std::string_view> names;
  for (const Member& m : members) {
    EXPECT_EQ(m.offset % m.type->align, 0u) << m.name << " @" << m.offset << " is not " << m.type->align << "-aligned";
    EXPECT_GE(m.offset, end) << m.name << " @" << m.offset << " overlaps the member before it, or comes before it";
    EXPECT_TRUE(names.insert(m.name).second) << "member " << m.name << " twice";
    end = m.offset + m.type->size;
    align = std::max(align, m.type->align);
  }
  // MixParams has a vec2f as its strictest member, so 24 bytes pass as a multiple of 8; a block
  // with a vec3f or vec4f needs a multiple of 16.
  EXPECT_EQ(size % align, 0u) << "size " << size << " is not a multiple of the alignment " << align;
  EXPECT_GE(size, end) << "size " << size << " ends inside the last member";
}

// The compile-time count in counted.h compares a list with the definitions beside it, so a block
// removed from both still passes there. The numbers stated here catch that and must be changed by
// hand when a block is added or removed.
TEST(BlockCatalogue, EveryHeaderListsTheStatedNumberOfTypes) {
  struct Row {
    const char* part;
    size_t listed;
    size_t stated;
  } rows[] = {
      {"shared", std::size(qv::blocks::shared_blocks), 11},
      {"frame graph", std::size(qv::blocks::frame_graph_blocks), 11},
      {"shared helpers", std::size(qv::blocks::helpers_blocks), 6},
      {"print, dither and line art", std::size(qv::blocks::print_blocks), 17},
      {"graphic overlay", std::size(qv::blocks::overlay_blocks), 4},
      {"mosaic, tiling and textile", std::size(qv::blocks::mosaic_blocks), 28},
      {"glyph and text", std::size(qv::blocks::glyph_blocks), 27},
      {"light, lens and signal", std::size(qv::blocks::light_blocks), 21},
      {"particle, simulation and motion", std::size(qv::blocks::particle_blocks), 13},
      {"spark field", std::size(qv::blocks::spark_field_blocks), 14},
      {"light play", std::size(qv::blocks::light_play_blocks), 13},
  };
  size_t total = 0;
  for (const Row& r : rows) {
    EXPECT_EQ(r.listed, r.stated) << r.part;
    total += r.stated;
  }
  // Summed from the stated counts, so a list missing from the join call shows up: without the four
  // overlay blocks the size would be 161, not 165.
  EXPECT_EQ(qv::blocks::all_blocks().size(), total) << "all_blocks holds every header's list";
}

// Covers what the counts cannot: a list that names one block twice and leaves out another has the
// right length but a repeated name. ThermalBlurStep and EmberBlurDir both consist of a vec4f
// `axis` in 16 bytes, so this test can hold only if the hash takes in more than members and size.
TEST(BlockCatalogue, NamesAndLayoutsAreUnique) {
  std::map<std::string_view, std::string_view> by_name;
  std::map<uint64_t, std::string_view> by_hash;
  for (const BlockInfo& b : qv::blocks::all_blocks()) {
    EXPECT_TRUE(by_name.emplace(b.name, b.name).second) << "block " << b.name << " twice";
    // Identical layouts share one block type, so no two types share a hash.
    auto [at, fresh] = by_hash.emplace(b.hash, b.name);
    EXPECT_TRUE(fresh) << b.name << " has the layout of " << at->second;
  }
}

TEST(BlockCatalogue, StructBlocksAreNamedAfterTheirStruct) {
  for (const BlockInfo& b : qv::blocks::all_blocks()) {
    if (b.bare) continue;
    // Every string starts with the empty string, so an empty struct name would slip through the
    // prefix check below.
    ASSERT_FALSE(b.wgsl_type.empty()) << b.name;
    // The struct's name, or the struct's name and its module's with the
    // first letter raised.
    ASSERT_TRUE(b.name.starts_with(b.wgsl_type)) << b.name << " of struct " << b.wgsl_type;
    // Equal names have no suffix, and indexing at the end of a string_view is undefined. For
    // CellParamsCells of struct CellParams the character at index 10 is the second 'C'.
    if (b.name.size() > b.wgsl_type.size()) {
      char first = b.name[b.wgsl_type.size()];
      EXPECT_TRUE(first >= 'A' && first <= 'Z') << b.name;
    }
  }
}

TEST(BlockCatalogue, MembersArePlacedByWgslRules) {
  for (const BlockInfo& b : qv::blocks::all_blocks()) {
    if (b.bare) {
      EXPECT_TRUE(b.members.empty()) << b.name;
      EXPECT_EQ(b.size, b.bare->size) << b.name;
      continue;
    }
    check_placement(b.name, b.members, b.size);
  }
}

TEST(BlockCatalogue, GapsAreExactlyTheStatedOnes) {
  std::set<std::string> seen;
  for (const BlockInfo& b : qv::blocks::all_blocks()) {
    if (b.bare) continue;
    // The map is keyed by std::string without a transparent comparator, so the string_view has to
    // be converted for the lookup.
    auto it = stated_gaps().find(std::string(b.name));
    std::vector<Bytes> stated = it == stated_gaps().end() ? std::vector<Bytes>{} : it->second;
    if (it != stated_gaps().end()) seen.insert(it->first);
    EXPECT_EQ(gaps_of(b.members, b.size), stated) << b.name << " (" << b.size << " bytes)";
  }
  // The loop visits only blocks that exist, so a row left behind after a rename would go unnoticed
  // without comparing the counts.
  EXPECT_EQ(seen.size(), stated_gaps().size()) << "a stated gap names a block that is not in the catalogue";
}

TEST(BlockCatalogue, EveryBlockMatchesItsReflectedLayout) {
  qv::blocks::test_support::check_catalogue(qv::blocks::all_blocks());
}

// Literals, unlike the uniqueness test, also notice a change that alters the hashes while keeping
// them distinct.
TEST(BlockCatalogue, PinnedHashes) {
  // The two layout hashes quoted for the reflection's canonical text.
  EXPECT_EQ(qv::blocks::BeamParams::qv_hash, 0xaac02891d56eb8f8ull);
  EXPECT_EQ(qv::blocks::BeamParams::qv_size, 32u);
  EXPECT_EQ(qv::blocks::ScalarF32::qv_hash, 0x80368c069e954ef1ull);
}

// ---- light play storage buffers ----------------------------------------------

std::string wgsl_of(std::string_view type, std::span<const Member> members, uint64_t size) {
  // Wraps a plain member list as a struct block, with a null bare type and a hash of 0, so that
  // wgsl_struct can write out layouts that have no catalogue entry.
  return qv::blocks::wgsl_struct(BlockInfo{type, type, nullptr, members, size, 0});
}

TEST(LightPlayBuffers, RigLayoutMatchesItsReflection) {
  using namespace qv::blocks;
  check_placement("Slot", rig_slot_members, rig_slot_size);
  // The head is checked as if it were a struct ending where the slots begin, so its last member
  // has to reach exactly up to the array.
  check_placement("Rig head", rig_head_members, rig_slots_offset);
  EXPECT_TRUE(gaps_of(rig_slot_members, rig_slot_size).empty());
  EXPECT_TRUE(gaps_of(rig_head_members, rig_slots_offset).empty());

  // struct Rig { <head>, slots: array<Slot, 6> }, as a read-write storage binding.
  std::string head = wgsl_of("Rig", rig_head_members, rig_slots_offset);
  // Inserting before the last closing brace makes the slot array the final member, after the head
  // members that wgsl_of wrote.
  head.insert(head.rfind('}'), "  " + std::string(rig_slots_name) + ": array<Slot, " + std::to_string(rig_slot_count) + ">,\n");
  std::string text = wgsl_of("Slot", rig_slot_members, rig_slot_size) + head +
                     "@group(0) @binding(0) var<storage, read_write> rig: Rig;\n"
                     "@compute @workgroup_size(1) fn cs_main() { rig.white = 0.0; }\n";
  nlohmann::json layout = test_support::reflect_binding(text, "Rig");
  // The checks below index into the JSON, so a failed reflection has to stop the test here, with
  // the WGSL text in the message.
  ASSERT_TRUE(layout.is_object()) << text;
  EXPECT_EQ(layout["type"], "Rig");
  EXPECT_EQ(layout["size"], rig_buffer_size);
  const nlohmann::json& members = layout["members"];
  // One more than the head, for `slots`. It is fatal because the loop indexes by the head's length
  // and back() needs a non-empty array.
  ASSERT_EQ(members.size(), std::size(rig_head_members) + 1);
  for (size_t i = 0; i < std::size(rig_head_members); ++i) {
    EXPECT_EQ(members[i]["name"], rig_head_members[i].name);
    EXPECT_EQ(members[i]["offset"], rig_head_members[i].offset);
  }
  const nlohmann::json& slots = members.back();
  EXPECT_EQ(slots["name"], rig_slots_name);
  EXPECT_EQ(slots["offset"], rig_slots_offset);
  EXPECT_EQ(slots["layout"]["count"], rig_slot_count);
  EXPECT_EQ(slots["layout"]["stride"], rig_slot_size);
  const nlohmann::json& slot = slots["layout"]["element"];
  EXPECT_EQ(slot["type"], "Slot");
  EXPECT_EQ(slot["size"], rig_slot_size);
  ASSERT_EQ(slot["members"].size(), std::size(rig_slot_members));
  for (size_t i = 0; i < std::size(rig_slot_members); ++i) {
    EXPECT_EQ(slot["members"][i]["name"], rig_slot_members[i].name);
    EXPECT_EQ(slot["members"][i]["offset"], rig_slot_members[i].offset);
  }
}

TEST(LightPlayBuffers, CounterWordsFillTheBuffer) {
  using namespace qv::blocks;
  nlohmann::json layout = test_support::reflect_binding(
      "@group(0) @binding(0) var<storage, read_write> counters: array<atomic<u32>, " +
          std::to_string(counter_word_count) +
          ">;\n"
          "@compute @workgroup_size(1) fn cs_main() { atomicStore(&counters[0], 0u); }\n",
      "counters");
  EXPECT_EQ(layout["size"], counter_buffer_size);
  // Words are u32 indices, not byte offsets. With six lights, ray_peaks covers 556 to 561, and
  // hue_histogram follows directly at 562 and ends at 597. Words 513 to 519 and 526 to 555 have no
  // row here.
  struct Row {
    CounterWords words;
    uint32_t first, count;
    const char* why;
  } rows[] = {
      {counters::histogram, 0, 512, "512 whiteness bins"},
      {counters::best, 512, 1, "one packed candidate"},
      {counters::area, 520, rig_slot_count, "one word per light"},
      {counters::ray_peaks, 556, rig_slot_count, "one word per light"},
      {counters::hue_histogram, 562, 36, "36 hue bins of 10 degrees, the last words"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.words.first, r.first) << r.words.name << ": " << r.why;
    EXPECT_EQ(r.words.count, r.count) << r.words.name << ": " << r.why;
  }
  // Ties the end of the last range to the buffer length: 562 + 36 = 598 words.
  EXPECT_EQ(counters::hue_histogram.first + counters::hue_histogram.count, counter_word_count);
}

}  // namespace
