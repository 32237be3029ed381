/*
 * Pins the product registry from three sides: the exact id list, what each row builds, and which
 * ids must find nothing. The first test only reads the table; the others build through qv::node
 * and so run on a GPU fixture.
 */
#include "render/node/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/gpu/gpu_testing.h"

namespace {

using qv::RegistryEntry;

// Written out by hand, not derived from the registry, so an accidental rename, removal or
// reordering shows up as a difference. Adding an effect means adding its id here too, in byte
// order.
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
  // Vector equality covers count and order as well as the names.
  EXPECT_EQ(ids, expected_ids);
}

class RegistryLookup : public qv::test::GpuTest {};

TEST_F(RegistryLookup, ProductTableBuildsExactlyTheEffectsThatHaveConstructors) {
  for (const RegistryEntry& e : qv::registry()) {
    std::unique_ptr<qv::Node> n = qv::node(gpu(), e.id);
    if (!e.make) {
      EXPECT_EQ(n, nullptr) << e.id << ": an effect not yet built counts as an unknown id";
      continue;
    }
    // Fatal, because the lines below dereference the node.
    ASSERT_NE(n, nullptr) << e.id;
    EXPECT_EQ(n->id(), e.id);
    ASSERT_TRUE(n->keys().has_value()) << e.id;
    auto k = *n->keys();
    // The size check must come first, since the next lines index the first two keys, which each
    // effect has to list in this order.
    ASSERT_GE(k.size(), 2u) << e.id;
    EXPECT_EQ(k[0], "moves") << e.id;
    EXPECT_EQ(k[1], "__pixelScale") << e.id;
  }
}

TEST_F(RegistryLookup, UnknownIdsGiveNothing) {
  struct Row {
    // A std::string, not a C string, so the row with an embedded NUL keeps its length of 6 instead
    // of ending at 5.
    std::string id;
    const char* why;
  } rows[] = {
      {"Threshold", "the match is case-sensitive"},
      {"threshold ", "a trailing space is a different id"},
      {"", "the empty id"},
      {"asciiGhostX", "a longer id sharing a prefix"},
      {std::string("ascii\0", 6), "same bytes then a NUL: lengths differ"},
      {"nothing", "not an effect"},
      {"testProbe", "the lookup test's own table does not reach the product table"},
  };
  for (const Row& r : rows) EXPECT_EQ(qv::node(gpu(), r.id), nullptr) << r.why;
}

}  // namespace
