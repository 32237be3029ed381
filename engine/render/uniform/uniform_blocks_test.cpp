/*
 * Checks slot placement, typed writes, dirty tracking and the state queries of UniformBlocks
 * without a GPU device. The cases build a ShaderLayout from JSON layouts, pass it to detached,
 * then inspect slots, shadow and dirty range. Layouts made by layout_of match a real block and
 * accept its writes, while struct_layout makes structs by hand for size and mismatch cases.
 */
#include "render/uniform/uniform_blocks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using nlohmann::json;

// With the default empty member list the layout still has a size, which is enough for cases that
// look at offsets and spans.
json struct_layout(const char* type, int size, json members = json::array()) {
  return {{"kind", "struct"}, {"type", type}, {"size", size}, {"members", std::move(members)}};
}

// Passing nullopt as the layout gives a slot of the fallback size 16 with hash 0.
qv::Binding uniform(const char* name, std::optional<json> layout, uint32_t binding = 0) {
  return qv::Binding{name, "uniform", std::move(layout), 0, binding};
}

// The reflected layout of a block, as a binding would carry it.
template <class B>
json layout_of() {
  // Parsing the block's own canonical text gives a layout whose hash and size equal B's constants,
  // which write requires.
  std::string text = qv::blocks::canonical_text(qv::blocks::info<B>());
  return json::parse(text);
}

qv::ShaderLayout layout_with(std::vector<qv::Binding> bindings) {
  qv::ShaderLayout l;
  l.bindings = std::move(bindings);
  return l;
}

// The texture between the two uniforms must get no slot. At alignment 256, b moves from 32 to 256
// and the total is 256 + 272 = 528. At 16 it stays at 32, for 304. Alignment 4 gives the same
// result because lay_out raises it to 16.
TEST(UniformSlots, OffsetsFollowTheAlignment) {
  auto layout = layout_with({uniform("a", struct_layout("A", 32)),
                             qv::Binding{"tex", "texture:D2:Float:single:single", std::nullopt, 0, 1},
                             uniform("b", struct_layout("B", 272))});
  struct Row {
    uint64_t alignment;
    uint64_t b_offset, total;
  } rows[] = {{256, 256, 528}, {16, 32, 304}, {4, 32, 304}};
  for (const Row& r : rows) {
    auto u = qv::UniformBlocks::detached("p", layout, r.alignment);
    ASSERT_EQ(u.slots().size(), 2u);
    EXPECT_EQ(u.slots()[0].offset, 0u);
    EXPECT_EQ(u.slots()[0].span, 32u);
    EXPECT_EQ(u.slots()[1].offset, r.b_offset);
    EXPECT_EQ(u.slots()[1].span, 272u);
    EXPECT_EQ(u.shadow().size(), r.total);
  }
}

// The scalar keeps its size of 4 and has its span raised to 16, so size and span are checked
// separately.
TEST(UniformSlots, SmallAndLayoutlessUniformsSpanSixteenBytes) {
  auto u = qv::UniformBlocks::detached(
      "p", layout_with({uniform("s", layout_of<qv::blocks::ScalarF32>()), uniform("bare", std::nullopt)}), 16);
  EXPECT_EQ(u.slots()[0].size, 4u);
  EXPECT_EQ(u.slots()[0].span, 16u);
  EXPECT_EQ(u.slots()[1].size, 16u);
  EXPECT_EQ(u.slots()[1].hash, 0u);
}

// box wraps one vec4f in a struct, so it has the same 16 bytes as the bare Vec4F32. The refusal
// must therefore come from the layout hash.
TEST(UniformWrite, ChecksNameAndLayout) {
  auto u = qv::UniformBlocks::detached(
      "qvstudio.test",
      layout_with({uniform("moves", layout_of<qv::blocks::MovesParams>()),
                   uniform("box", struct_layout("Box", 16, json::array({json{{"name", "v"}, {"offset", 0},
                                                                        {"layout", layout_of<qv::blocks::Vec4F32>()}}})))}),
      16);
  qv::blocks::Vec4F32 v;
  auto missing = u.write("nothing", v);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "qvstudio.test: no uniform nothing");
  auto wrong = u.write("box", v);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.message(), "qvstudio.test: the block written to box is not of its layout's type")
      << "same size, another struct";
  EXPECT_FALSE(u.dirty().has_value()) << "failed writes change nothing";
  qv::blocks::MovesParams m;
  // This changes just the first float, yet the dirty range below is the full 272 bytes, because
  // put compares and marks the block as a whole.
  m.head.x = 1;
  EXPECT_TRUE(u.write("moves", m).ok());
  EXPECT_EQ(u.dirty(), (qv::ByteRange{0, 272}));
}

// At alignment 256 the second scalar starts at 256, and its range ends at 260: the dirty range
// follows the bytes written and not the 16-byte span.
TEST(UniformWrite, DirtyRangeGrowsAndRepeatsCostNothing) {
  auto u = qv::UniformBlocks::detached("p",
                                       layout_with({uniform("a", layout_of<qv::blocks::ScalarF32>()),
                                                    uniform("b", layout_of<qv::blocks::ScalarF32>())}),
                                       256);
  qv::blocks::ScalarF32 one{1.0};
  ASSERT_TRUE(u.write("b", one).ok());
  EXPECT_EQ(u.dirty(), (qv::ByteRange{256, 260}));
  // There is no buffer to upload to, but flush still clears the range, which the next check
  // depends on.
  u.flush();
  ASSERT_TRUE(u.write("b", one).ok());
  EXPECT_FALSE(u.dirty().has_value()) << "the same bytes again mark nothing";
  // Writing a marks 0 to 4 and the new value of b marks 256 to 260; the merged range includes the
  // gap between them.
  ASSERT_TRUE(u.write("a", one).ok());
  ASSERT_TRUE(u.write("b", qv::blocks::ScalarF32{2.0}).ok());
  EXPECT_EQ(u.dirty(), (qv::ByteRange{0, 260}));
}

// The declared size of 32 is larger than the 4 bytes the member table covers, which leaves 28
// bytes that qv_write has no member for.
#define QV_TAIL(M) M(hue, f32, 0)
QV_STRUCT_BLOCK(Tail, "Tail", 32, QV_TAIL);

TEST(UniformWrite, BytesNoMemberCoversAreZeroed) {
  // A 32-byte struct whose only member is 4 bytes: the tail is written 0.
  json layout = struct_layout(
      "Tail", 32, json::array({json{{"name", "hue"}, {"offset", 0}, {"layout", layout_of<qv::blocks::ScalarF32>()}}}));
  auto u = qv::UniformBlocks::detached("p", layout_with({uniform("t", layout)}), 16);
  // put takes raw bytes without a type check, so it can fill the slot with nonzero values first.
  // Without this step the fresh shadow would already be 0 and the test would prove nothing.
  std::vector<std::byte> junk(32, std::byte{0x5a});
  u.put(u.slots()[0], junk);
  ASSERT_TRUE(u.write("t", Tail{}).ok());
  for (std::byte b : u.shadow().subspan(0, 32)) EXPECT_EQ(b, std::byte{0});
}

TEST(UniformState, ZeroFieldInactiveAndLive) {
  // With no slots, zero is true, field_inactive is false and live_for reports the field as live
  // but the moves as not.
  auto none = qv::UniformBlocks::detached("p", layout_with({}), 16);
  EXPECT_TRUE(none.zero("moves"));
  EXPECT_FALSE(none.field_inactive()) << "no field slot";
  EXPECT_EQ(none.live_for({}, {}).field, true);
  EXPECT_EQ(none.live_for({}, {}).moves, false);

  auto u = qv::UniformBlocks::detached("p",
                                       layout_with({uniform("moves", layout_of<qv::blocks::MovesParams>()),
                                                    uniform("field", layout_of<qv::blocks::FieldParams>())}),
                                       16);
  EXPECT_TRUE(u.zero("moves"));
  EXPECT_TRUE(u.field_inactive()) << "a fresh shadow is idle";

  // The setters are lambdas without captures, so they convert to plain function pointers. 0.5 is
  // exact as a float, so the row at the limit shows that the comparison is strict.
  struct Row {
    const char* why;
    void (*set)(qv::blocks::FieldParams&);
    bool active;
  } rows[] = {
      {"f0.x above 0.5", [](qv::blocks::FieldParams& f) { f.f0.x = 0.6; }, true},
      {"f0.x at 0.5", [](qv::blocks::FieldParams& f) { f.f0.x = 0.5; }, false},
      {"f3.w above 0.5", [](qv::blocks::FieldParams& f) { f.f3.w = 0.51; }, true},
      {"f1.y above 0.001", [](qv::blocks::FieldParams& f) { f.f1.y = 0.002; }, true},
      {"f1.x is not read", [](qv::blocks::FieldParams& f) { f.f1.x = 9; }, false},
      {"f4.x above 0.001", [](qv::blocks::FieldParams& f) { f.f4.x = 0.01; }, true},
      {"f4.y is not read", [](qv::blocks::FieldParams& f) { f.f4.y = 9; }, false},
      {"NaN is not greater", [](qv::blocks::FieldParams& f) { f.f2.z = std::nan(""); }, false},
      {"palette is not read", [](qv::blocks::FieldParams& f) { f.pal0 = {1, 1, 1, 1}; }, false},
  };
  for (const Row& r : rows) {
    // Each row starts from a default block and the write replaces the previous row's bytes, so a
    // result depends on one changed member. The two checks below take different paths, the shadow
    // and a temporary copy, and must agree.
    qv::blocks::FieldParams f;
    r.set(f);
    ASSERT_TRUE(u.write("field", f).ok());
    EXPECT_EQ(u.field_inactive(), !r.active) << r.why;
    EXPECT_EQ(u.live_for({}, f).field, r.active) << r.why;
  }
  qv::blocks::MovesParams m;
  // The last lane of the last element takes bytes 268 to 271, the final four of the block, so the
  // scan has to reach the end.
  m.moves[15].w = 1;
  EXPECT_TRUE(u.live_for(m, {}).moves);
  ASSERT_TRUE(u.write("moves", m).ok());
  EXPECT_FALSE(u.zero("moves"));
}

// A slot named field with 64 bytes is under the 80 the test needs, so both queries answer as if
// there were no field slot.
TEST(UniformState, ShortFieldSlotIsIgnored) {
  auto u = qv::UniformBlocks::detached("p", layout_with({uniform("field", struct_layout("Small", 64))}), 16);
  EXPECT_FALSE(u.field_inactive());
  EXPECT_TRUE(u.live_for({}, {}).field);
}

// b has no slot. a has one, but a detached object has no buffer, so the second check in resource
// throws.
TEST(UniformResource, MissingSlotIsAFault) {
  auto u = qv::UniformBlocks::detached("p", layout_with({uniform("a", std::nullopt)}), 16);
  EXPECT_THROW((void)u.resource("b"), qv::Fault);
  EXPECT_THROW((void)u.resource("a"), qv::Fault) << "no buffer without a device";
}

}  // namespace
