#include "render/node/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/gpu/gpu_testing.h"

namespace {

using qv::RegistryEntry;

const std::vector<std::string> expected_ids = {
    "ascii",        "asciiGhost",    "blockMosaic",  "blockify",     "brandGenerator2", "bricks",
    "capsuleCloud", "cctv",          "contour",      "contourMap",   "contourType",     "crossStitch",
    "crosshatch",   "crtScreen",     "crystal",      "dataHatch",    "dither",          "dithertext",
    "driftLines",   "edge",          "emberVeil",    "embroidery",   "filmPrism",       "glassDispersion",
    "glitch",       "glitchGrid",    "glyphMatrix",  "glyphStudio",  "gridGlyph",       "halftone",
    "holo",         "hudTracker",    "inscribe",     "kilim",        "kineticTrace",    "lightPlay",
    "matrix",       "numberField",   "outline",      "paperPrint",   "particleBrush",   "pattern",
    "pixelCode",    "pixelDither",   "pixelPoster",  "pixelSort",    "prismLight",      "quadtreeZoom",
    "rainReveal",   "retroMatrix",   "ribbonScan",   "riso",         "risoGlow",        "scatterMosaic",
    "sparkField",   "stardust",      "stitchPoster", "symbolMatrix", "thermal",         "threshold",
    "toneGeometry", "vectorTiling",  "vhs",          "voronoi",      "wave",            "wordMosaic",
};

TEST(Registry, HoldsTheSixtySixIdsInTableOrder) {
  std::vector<std::string> ids;
  for (const RegistryEntry& e : qv::registry()) ids.emplace_back(e.id);
  EXPECT_EQ(ids, expected_ids);
}

// A stand-in effect for the lookup: answers its id and which constructor made it.
class Probe : public qv::Node {
 public:
  Probe(std::string_view id, int maker) : id_(id), maker_(maker) {}
  std::string_view id() const override { return id_; }
  std::optional<qv::params::KeyList> keys() const override { return qv::params::KeyList{}; }
  qv::Result<void> apply_typed(qv::Gpu&, qv::Frame&, const qv::Target&, const qv::Target&, double,
                               const qv::params::Params&, const qv::StepClock&) override {
    return {};
  }
  int maker() const { return maker_; }

 private:
  std::string_view id_;
  int maker_;
};

std::unique_ptr<qv::Node> make_first(qv::Gpu&) { return std::make_unique<Probe>("testProbe", 1); }
std::unique_ptr<qv::Node> make_second(qv::Gpu&) { return std::make_unique<Probe>("testProbe", 2); }
std::unique_ptr<qv::Node> make_other(qv::Gpu&) { return std::make_unique<Probe>("other", 3); }

class RegistryLookup : public qv::test::GpuTest {};

TEST_F(RegistryLookup, ProductTableBuildsExactlyTheEffectsThatHaveConstructors) {
  for (const RegistryEntry& e : qv::registry()) {
    std::unique_ptr<qv::Node> n = qv::node(gpu(), e.id);
    if (!e.make) {
      EXPECT_EQ(n, nullptr) << e.id << ": an effect not yet built counts as an unknown id";
      continue;
    }
    ASSERT_NE(n, nullptr) << e.id;
    EXPECT_EQ(n->id(), e.id);
    ASSERT_TRUE(n->keys().has_value()) << e.id;
    auto k = *n->keys();
    ASSERT_GE(k.size(), 2u) << e.id;
    EXPECT_EQ(k[0], "moves") << e.id;
    EXPECT_EQ(k[1], "__pixelScale") << e.id;
  }
}

TEST_F(RegistryLookup, UnknownIdsGiveNothing) {
  struct Row {
    std::string id;
    const char* why;
  } rows[] = {
      {"Threshold", "the match is case-sensitive"},
      {"threshold ", "a trailing space is a different id"},
      {"", "the empty id"},
      {"asciiGhostX", "a longer id sharing a prefix"},
      {std::string("ascii\0", 6), "same bytes then a NUL: lengths differ"},
      {"nothing", "not an effect"},
  };
  for (const Row& r : rows) EXPECT_EQ(qv::node(gpu(), r.id), nullptr) << r.why;
}

TEST_F(RegistryLookup, TablesOfTheirOwnUseTheSameWalk) {
  const RegistryEntry table[] = {
      {"other", make_other},
      {"testProbe", make_first},
      {"testProbe", make_second},
      {"unbuilt", nullptr},
  };
  struct Row {
    const char* id;
    int maker;  // 0: nothing
    const char* why;
  } rows[] = {
      {"testProbe", 1, "the first matching entry wins"},
      {"other", 3, "an exact match"},
      {"testprobe", 0, "case matters"},
      {"testProb", 0, "a prefix is no match"},
      {"unbuilt", 0, "an entry without a constructor is absent"},
  };
  for (const Row& r : rows) {
    std::unique_ptr<qv::Node> n = qv::node_in(table, gpu(), r.id);
    if (r.maker == 0) {
      EXPECT_EQ(n, nullptr) << r.why;
      continue;
    }
    ASSERT_NE(n, nullptr) << r.why;
    EXPECT_EQ(static_cast<Probe&>(*n).maker(), r.maker) << r.why;
    EXPECT_EQ(n->id(), r.id) << r.why;
  }
  EXPECT_EQ(qv::node(gpu(), "testProbe"), nullptr) << "a test table does not reach the product table";
}

}  // namespace
