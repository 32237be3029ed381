#include "render/defaults/defaults.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

// Parameters per effect, for every effect of the registry.
const std::map<std::string, size_t> entry_sizes = {
    {"ascii", 86},        {"asciiGhost", 39},     {"blockMosaic", 44},   {"blockify", 33},     {"brandGenerator2", 84},
    {"bricks", 29},       {"capsuleCloud", 49},   {"cctv", 22},          {"contour", 34},      {"contourMap", 27},
    {"contourType", 32},  {"crossStitch", 47},    {"crosshatch", 22},    {"crtScreen", 25},    {"crystal", 41},
    {"dataHatch", 39},    {"dither", 42},         {"dithertext", 58},    {"driftLines", 48},   {"edge", 31},
    {"emberVeil", 30},    {"embroidery", 17},     {"filmPrism", 27},     {"glassDispersion", 26},
    {"glitch", 26},       {"glitchGrid", 42},     {"glyphMatrix", 52},   {"glyphStudio", 67},  {"gridGlyph", 48},
    {"halftone", 61},     {"holo", 51},           {"hudTracker", 22},    {"inscribe", 40},     {"kilim", 40},
    {"kineticTrace", 33}, {"lightPlay", 23},      {"matrix", 46},        {"numberField", 52},  {"outline", 41},
    {"paperPrint", 49},   {"particleBrush", 24},  {"pattern", 41},       {"pixelCode", 53},    {"pixelDither", 43},
    {"pixelPoster", 45},  {"pixelSort", 16},      {"prismLight", 26},    {"quadtreeZoom", 27}, {"rainReveal", 45},
    {"retroMatrix", 52},  {"ribbonScan", 24},     {"riso", 47},          {"risoGlow", 45},     {"scatterMosaic", 35},
    {"sparkField", 180},  {"stardust", 26},       {"stitchPoster", 32},  {"symbolMatrix", 53}, {"thermal", 37},
    {"threshold", 34},    {"toneGeometry", 53},   {"vectorTiling", 43},  {"vhs", 46},          {"voronoi", 16},
    {"wave", 35},         {"wordMosaic", 55},
};

const std::set<std::string> with_field_motion = {
    "ascii",       "asciiGhost",   "blockMosaic", "blockify",    "bricks",       "capsuleCloud", "contour",
    "contourType", "crossStitch",  "crystal",     "dataHatch",   "dithertext",   "driftLines",   "edge",
    "glitchGrid",  "glyphMatrix",  "gridGlyph",   "halftone",    "inscribe",     "kilim",        "matrix",
    "numberField", "outline",      "paperPrint",  "pattern",     "pixelCode",    "pixelDither",  "pixelPoster",
    "rainReveal",  "retroMatrix",  "riso",        "risoGlow",    "scatterMosaic", "stitchPoster", "symbolMatrix",
    "threshold",   "toneGeometry", "vectorTiling", "wave",       "wordMosaic",
};

const json field_motion = {
    {"fieldMode", "off"}, {"fieldBlend", "offset"}, {"fieldDrive", 0.35},   {"fieldScale", 4},
    {"fieldSpeed", 0.6},  {"fieldGap", 0},          {"fieldGapStyle", "empty"}, {"cellRotate", 0},
    {"cellFlip", 0},      {"cellTruchet", 0},       {"fieldScatter", 0},    {"cellSettle", 0},
    {"temporalDither", 0}, {"tonePump", 0},         {"paletteMarch", 0},    {"cascade", 0},
    {"fieldPalette", "off"},
};

const std::set<std::string> without_emissive_gain = {"cctv",      "hudTracker", "kineticTrace",
                                                     "lightPlay", "prismLight", "sparkField"};

// Members that hold null, per effect.
const std::map<std::string, std::set<std::string>> null_members = {
    {"ascii", {"lookSource", "lookFinish"}},      {"glyphStudio", {"lookSource", "lookFinish"}},
    {"halftone", {"lookSource", "lookFinish"}},   {"sparkField", {"lookSource", "lookFinish"}},
    {"cctv", {"detectedFace", "callouts"}},
};

json document() { return json::parse(qv::defaults_text()); }

TEST(Defaults, DocumentShape) {
  std::string_view text = qv::defaults_text();
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text[text.size() - 2], '\n') << "exactly one newline after the JSON";
  EXPECT_EQ(text.substr(0, 4), "{\n \"") << "one space of indentation per level";
  json doc = document();
  ASSERT_TRUE(doc.is_object());
  for (const char* id : {"voronoi", "pixelSort", "threshold", "glitch"})
    EXPECT_TRUE(doc.contains(id)) << id << " is given in full";
  // The members stand in ascending byte order of their ids, as the registry lists them.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(text);
  std::string last;
  for (const auto& [id, entry] : ordered.items()) {
    EXPECT_LT(last, id) << id << " after " << last;
    last = id;
  }
}

TEST(Defaults, EveryEntryHasItsSizeAndSharedMembers) {
  json doc = document();
  for (auto& [id, entry] : doc.items()) {
    SCOPED_TRACE(id);
    auto size = entry_sizes.find(id);
    ASSERT_NE(size, entry_sizes.end()) << "not a registry id";
    ASSERT_TRUE(entry.is_object());
    EXPECT_EQ(entry.size(), size->second);
    EXPECT_EQ(entry.value("enabled", json()), true);
    EXPECT_EQ(entry.value("moves", json()), json::array());
    if (without_emissive_gain.contains(id))
      EXPECT_FALSE(entry.contains("emissiveGain"));
    else
      EXPECT_EQ(entry.value("emissiveGain", json()), 1);
    if (with_field_motion.contains(id)) {
      for (auto& [key, value] : field_motion.items()) EXPECT_EQ(entry.value(key, json("<missing>")), value) << key;
    } else {
      EXPECT_FALSE(entry.contains("fieldMode")) << "no field-motion block";
    }
    std::set<std::string> nulls;
    for (auto& [key, value] : entry.items())
      if (value.is_null()) nulls.insert(key);
    auto expected = null_members.find(id);
    EXPECT_EQ(nulls, expected == null_members.end() ? std::set<std::string>{} : expected->second);
  }
}

TEST(Defaults, VoronoiInFull) {
  auto v = qv::defaults("voronoi");
  ASSERT_TRUE(v.has_value());
  json expected = {{"enabled", true},       {"cellSize", 30},       {"edgeWidth", 1.1},        {"randomize", 0.8},
                   {"drift", 0},            {"driftSpeed", 1},      {"moves", json::array()},  {"brightness", 0},
                   {"contrast", 0},         {"gamma", 1},           {"colorMode", "multi"},    {"foreground", "#f7f4ed"},
                   {"background", "#000000"}, {"backgroundOpacity", 1}, {"seamStrength", 0.35}, {"emissiveGain", 1}};
  EXPECT_EQ(*v, expected);
}

TEST(Defaults, CopiesAreIndependent) {
  auto a = qv::defaults("voronoi");
  auto b = qv::defaults("voronoi");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  (*a)["cellSize"] = 99;
  EXPECT_EQ((*b)["cellSize"], 30);
  EXPECT_EQ((*qv::defaults("voronoi"))["cellSize"], 30) << "the document is not changed through a copy";
}

TEST(Defaults, UnknownIdsGiveNothing) {
  for (const char* id : {"Voronoi", "", "brandGenerator", "enabled"}) EXPECT_FALSE(qv::defaults(id)) << id;
}

TEST(Defaults, ConcurrentFirstCallsAgree) {
  // Each test runs in its own process, so this is the first use.
  std::vector<std::thread> threads;
  std::vector<json> got(8);
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = qv::defaults("glitch").value_or(json()); });
  for (auto& t : threads) t.join();
  for (const json& g : got) {
    EXPECT_EQ(g.size(), 26u);
    EXPECT_EQ(g, got[0]);
  }
}

TEST(Defaults, TextValuesOrTheFallback) {
  struct Row {
    const char* id;
    const char* key;
    std::string want;
    const char* why;
  } rows[] = {
      {"edge", "foreground", "#f7f4ed", "a text value"},
      {"edge", "lineWidth", "fallback", "a number is not text"},
      {"edge", "noSuchKey", "fallback", "a missing key"},
      {"noSuchEffect", "foreground", "fallback", "a missing entry"},
  };
  for (const Row& r : rows) EXPECT_EQ(qv::default_text(r.id, r.key, "fallback"), r.want) << r.why;
}

}  // namespace
