/*
 * Tests the reflection parser, the canonical writer, the layout hash and the full-screen vertex
 * text. Hashes are compared with fixed constants, so a change to either the canonical text or the
 * hash function shows up even if the code still agrees with itself. The same struct layout is fed
 * through several routes, reordered, compact and indented, and must reach the same constant each
 * time. Fault cases check the error kind and the start of the message.
 */
#include "render/layout/layout.h"

#include <gtest/gtest.h>

#include "base/fnv.h"

namespace qv {
namespace {

using nlohmann::json;

// The offsets are contiguous: 8 bytes at 0, 4 at 8, 4 at 12, 12 at 16 and 4 at 28, which ends at
// the stated size of 32. Several tests share this text and its hash constant, so any edit to a
// value or name here means updating that constant in each of them.
constexpr const char* kBeamLayout = R"({
  "kind": "struct", "type": "BeamParams", "size": 32,
  "members": [
    {"name": "resolution", "offset": 0, "layout": {"kind": "vector", "scalar": "f32", "width": 2, "size": 8}},
    {"name": "glow", "offset": 8, "layout": {"kind": "scalar", "scalar": "f32", "size": 4}},
    {"name": "strength", "offset": 12, "layout": {"kind": "scalar", "scalar": "f32", "size": 4}},
    {"name": "tint", "offset": 16, "layout": {"kind": "vector", "scalar": "f32", "width": 3, "size": 12}},
    {"name": "pad", "offset": 28, "layout": {"kind": "scalar", "scalar": "f32", "size": 4}}
  ]
})";

// Starts from an empty buffer, so the result is the canonical text alone.
std::string canon(const json& v) {
  std::string out;
  canonical(v, out);
  return out;
}

// Pins hash values, not just equality between two computed ones. If one fails while the text check
// below passes, the hash function is the place to look; if both fail, the writer is.
TEST(LayoutHash, KnownLayouts) {
  struct Case {
    const char* layout;
    uint64_t hash;
    const char* why;
  };
  const Case cases[] = {
      {R"({"size": 4, "scalar": "f32", "kind": "scalar"})", 0x80368c069e954ef1ull, "a lone f32 uniform"},
      {kBeamLayout, 0xaac02891d56eb8f8ull, "the 32-byte BeamParams struct"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layout_hash(json::parse(c.layout)), c.hash) << c.why;
  }
  // The input has its members in the order size, scalar, kind, so this also shows the sorting at
  // work.
  EXPECT_EQ(canon(json::parse(cases[0].layout)), R"({"kind":"scalar","scalar":"f32","size":4})");
  EXPECT_EQ(layout_hash(std::nullopt), 0u) << "no layout hashes to 0";
}

TEST(Canonical, Texts) {
  struct Case {
    json value;
    std::string expected;
    const char* why;
  };
  const Case cases[] = {
      {json::parse(R"({"b": [1, 2, {"z": null, "a": true}], "a": false})"), R"({"a":false,"b":[1,2,{"a":true,"z":null}]})",
       "keys sorted at every level, no whitespace"},
      {json::parse(R"({"count": null, "stride": 16})"), R"({"count":null,"stride":16})", "a runtime array's null count"},
      {json(-7), "-7", "negative integers keep their sign"},
      {json("q\"b\\s\b\f\n\r\t\x01\x1f"), R"("q\"b\\s\b\f\n\r\t\u0001\u001f")", "escapes"},
      {json("h\u00e9llo \u2603"), "\"h\u00e9llo \u2603\"", "non-ASCII as raw UTF-8"},
      {json::parse(R"({"\u00e9": 1, "z": 2, "Z": 3})"), "{\"Z\":3,\"z\":2,\"\u00e9\":1}", "byte order: upper, lower, non-ASCII"},
      {json::array(), "[]", "empty array"},
      {json::object(), "{}", "empty object"},
  };
  for (const auto& c : cases) EXPECT_EQ(canon(c.value), c.expected) << c.why;
  // The buffer starts non-empty to show that the writer adds to it and does not clear it, which
  // its own recursion relies on.
  std::string out = "x";
  canonical(json(1), out);
  EXPECT_EQ(out, "x1") << "appends to the buffer";
}

TEST(Canonical, OrderAndWhitespaceDoNotMatter) {
  json sorted = json::parse(kBeamLayout);
  // The same values as kBeamLayout with object members rearranged at each level. The "members"
  // array keeps its element order, because arrays are written in sequence and reordering them
  // would change the text.
  json shuffled = json::parse(R"({"members":[
    {"layout":{"size":8,"width":2,"scalar":"f32","kind":"vector"},"offset":0,"name":"resolution"},
    {"offset":8,"layout":{"size":4,"kind":"scalar","scalar":"f32"},"name":"glow"},
    {"name":"strength","layout":{"scalar":"f32","kind":"scalar","size":4},"offset":12},
    {"name":"tint","offset":16,"layout":{"width":3,"size":12,"scalar":"f32","kind":"vector"}},
    {"layout":{"kind":"scalar","size":4,"scalar":"f32"},"name":"pad","offset":28}],
    "size":32,"type":"BeamParams","kind":"struct"})");
  EXPECT_EQ(canon(sorted), canon(shuffled));
  // Compared with the constant used for the original text, so both spellings are tied to one fixed
  // value.
  EXPECT_EQ(layout_hash(shuffled), 0xaac02891d56eb8f8ull);
}

TEST(ShaderLayoutParse, ReadsBindingsAndEntries) {
  // The slots are deliberately out of order, 0, 10, 8 and then 2^32 + 1, so that sorting by slot
  // or failing to truncate would be noticed. The entries have a filled, an empty and a missing
  // "uses".
  const char* text = R"({
    "bindings": [
      {"binding": 0, "group": 0, "kind": "uniform", "name": "params",
       "layout": {"kind": "scalar", "scalar": "f32", "size": 4}},
      {"binding": 10, "group": 0, "kind": "texture:D2:Float:single:single", "name": "source"},
      {"binding": 8, "group": 0, "kind": "sampler", "name": "linear"},
      {"binding": 4294967297, "group": 0, "kind": "uniform", "name": "wide"}
    ],
    "entries": [
      {"name": "fs", "stage": "fragment", "uses": []},
      {"name": "cs", "stage": "compute", "uses": ["source", "params"]},
      {"name": "vs", "stage": "vertex"}
    ]
  })";
  auto layout = ShaderLayout::parse(text);
  // ASSERT ends the test here on failure, before the result is dereferenced below; the size checks
  // protect the indexing in the same way.
  ASSERT_TRUE(layout.ok()) << layout.message();
  ASSERT_EQ(layout->bindings.size(), 4u);
  EXPECT_EQ(layout->bindings[0].name, "params");
  EXPECT_EQ(layout->bindings[0].kind, "uniform");
  ASSERT_TRUE(layout->bindings[0].layout.has_value());
  EXPECT_EQ(layout_hash(layout->bindings[0].layout), 0x80368c069e954ef1ull);
  EXPECT_EQ(layout->bindings[1].binding, 10u) << "declaration order, not binding order";
  EXPECT_FALSE(layout->bindings[1].layout.has_value()) << "textures have no layout";
  EXPECT_EQ(layout->bindings[2].binding, 8u);
  // 4294967297 is 2^32 + 1, and its low 32 bits are 1.
  EXPECT_EQ(layout->bindings[3].binding, 1u) << "stored truncated to 32 bits";
  EXPECT_EQ(layout_hash(layout->bindings[3].layout), 0u) << "a uniform without layout";
  ASSERT_EQ(layout->entries.size(), 3u);
  EXPECT_EQ(layout->entries[0].name, "fs");
  EXPECT_EQ(layout->entries[1].stage, "compute");
  EXPECT_EQ(layout->entries[2].name, "vs") << "an entry without uses is kept";
}

TEST(ShaderLayoutParse, RoundTripThroughCanonical) {
  // json::array makes the outer lists arrays; the inner lists of key and value pairs become
  // objects.
  json doc = {{"bindings", json::array({{{"binding", 1},
                                          {"group", 0},
                                          {"kind", "uniform"},
                                          {"name", "beam"},
                                          {"layout", json::parse(kBeamLayout)}}})},
              {"entries", json::array({{{"name", "fs"}, {"stage", "fragment"}, {"uses", {"beam"}}}})}};
  auto compact = ShaderLayout::parse(doc.dump());
  // dump(2) indents the text and dump() writes it on one line, so the two inputs differ only in
  // whitespace.
  auto pretty = ShaderLayout::parse(doc.dump(2));
  ASSERT_TRUE(compact.ok() && pretty.ok());
  EXPECT_EQ(layout_hash(compact->bindings[0].layout), 0xaac02891d56eb8f8ull);
  EXPECT_EQ(layout_hash(pretty->bindings[0].layout), 0xaac02891d56eb8f8ull) << "whitespace changes nothing";
  std::string text;
  canonical(*compact->bindings[0].layout, text);
  // Compares parsed values rather than text, since the canonical form has a different member order
  // and spacing from kBeamLayout.
  EXPECT_EQ(json::parse(text), json::parse(kBeamLayout)) << "canonical text parses back to the same value";
}

// Each input breaks one rule and is otherwise complete enough to get as far as that check. The
// faults on kind, group and binding also expect the name in parentheses, which holds only while
// the name is read first.
TEST(ShaderLayoutParse, Faults) {
  struct Case {
    const char* text;
    // Only the beginning is compared, because messages for text that is not JSON go on with the
    // library's own wording.
    const char* message_start;
    const char* why;
  };
  const Case cases[] = {
      {"{\"bindings\": [", "layout json", "not JSON"},
      {"", "layout json", "empty text"},
      {R"({"entries": []})", "layout: \"bindings\" is missing", "no bindings"},
      {R"({"bindings": {}, "entries": []})", "layout: \"bindings\" is missing or not an array", "bindings not an array"},
      {R"({"bindings": []})", "layout: \"entries\" is missing", "no entries"},
      {R"([])", "layout: the reflection JSON is not an object", "an array"},
      {R"({"bindings": [{"binding": 0, "group": 0, "kind": "uniform"}], "entries": []})",
       "layout: binding 0 has no text \"name\"", "binding without name"},
      {R"({"bindings": [{"binding": 0, "group": 0, "name": "a", "kind": 3}], "entries": []})",
       "layout: binding 0 (a) has no text \"kind\"", "kind not text"},
      {R"({"bindings": [{"binding": 0, "group": -1, "name": "a", "kind": "sampler"}], "entries": []})",
       "layout: binding 0 (a) has no non-negative integer \"group\"", "negative group"},
      {R"({"bindings": [{"binding": 1.5, "group": 0, "name": "a", "kind": "sampler"}], "entries": []})",
       "layout: binding 0 (a) has no non-negative integer \"binding\"", "fractional binding"},
      {R"({"bindings": [], "entries": [{"name": "fs"}]})", "layout: entry 0 (fs) has no text \"stage\"", "entry without stage"},
      {R"({"bindings": [], "entries": [{"stage": "vertex"}]})", "layout: entry 0 has no text \"name\"", "entry without name"},
  };
  for (const auto& c : cases) {
    auto r = ShaderLayout::parse(c.text);
    // A wrongly accepted input stops the whole test here, since error() and message() are read
    // next.
    ASSERT_FALSE(r.ok()) << c.why;
    EXPECT_EQ(r.error().kind, ErrorKind::internal) << c.why;
    // rfind with position 0 can match only at the start, so a result of 0 means the message begins
    // with the expected text.
    EXPECT_EQ(r.message().rfind(c.message_start, 0), 0u) << c.why << ": " << r.message();
  }
}

TEST(FullscreenVertexSnippet, Shape) {
  // The exact size catches any edit to the pieces or to the corner constants in the header; a
  // deliberate change has to update this number and the one in the header comment.
  EXPECT_EQ(fullscreen_vertex_snippet.size(), 470u);
  EXPECT_EQ(fullscreen_vertex_snippet.front(), '\n');
  for (const char* part : {"struct ZelkFullscreenVertexOut", "@builtin(position) position: vec4f",
                           "@location(0) uv: vec2f", "@vertex", "fn zelk_fullscreen_vs(@builtin(vertex_index) i: u32)",
                           "-> ZelkFullscreenVertexOut", "vec2f(-1.0, -1.0), vec2f(3.0, -1.0), vec2f(-1.0, 3.0)",
                           "vec2f(0.0, 1.0), vec2f(2.0, 1.0), vec2f(0.0, -1.0)", "0.0, 1.0)"}) {
    // Looks for each part on its own, so this loop checks presence and not order.
    EXPECT_NE(fullscreen_vertex_snippet.find(part), std::string_view::npos) << part;
  }
  EXPECT_EQ(fullscreen_vertex_entry, "zelk_fullscreen_vs");
}

}  // namespace
}  // namespace qv
