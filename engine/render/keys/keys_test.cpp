/*
 * Checks the key lookup against a table of ids and expected lists, covering both ends of the
 * table, key order and ids that must find nothing.
 */
#include "render/keys/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the returned views into owned strings, so the vectors compare by text, order and length,
// and a failure prints readable keys.
std::vector<std::string> keys_of(std::string_view id) {
  auto keys = qv::keys::pixel_keys(id);
  return {keys.begin(), keys.end()};
}

TEST(PixelKeys, Table) {
  using V = std::vector<std::string>;
  struct Row {
    const char* id;
    V keys;
    const char* why;
  } rows[] = {
      {"edge", {"lineWidth"}, "first entry"},
      {"halftone", {"spacing", "scatterX", "scatterY", "windForce", "wobble", "grainSize", "offRegister"}, "order kept"},
      {"glassDispersion", {"blockSize"}, "last entry"},
      {"brandGenerator2",
       {"blockSize", "minDistance", "connectionMaxDistance", "connectionWeight", "minRadius", "maxRadius",
        "strokeWidth", "labelSize", "chainBaseRadius", "chainMarkerSize"},
       "keyed by the registry id"},
      {"brandGenerator", {}, "not a registry id"},
      {"threshold", {}, "an effect without pixel lengths"},
      {"Edge", {}, "ids are case-sensitive"},
      {"", {}, "empty id"},
  };
  // EXPECT lets the remaining rows run after a mismatch.
  for (const Row& r : rows) EXPECT_EQ(keys_of(r.id), r.keys) << r.id << ": " << r.why;
}

}  // namespace
