// The still: everything of a brand generator frame that depends only on the
// parameters, the document size and the face advances — sites and their
// label order, label words, advances, the sheet's type as runs, the
// construction and the shader record — laid out on the CPU.
// Pure over its inputs; the caller keeps the result.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "render/fx/brand_generator2/build.h"
#include "render/fx/brand_generator2/faces.h"
#include "render/fx/brand_generator2/sheet_type.h"
#include "render/fx/brand_generator2/sites.h"

namespace qv::fx::brand_generator2 {

inline constexpr size_t kRecordValues = 128;
inline constexpr size_t kMaxAdvances = 128;

// The record's vec4 rows, in the shader's order.
enum RecordRow {
  kFrame, kAnalysis, kFind, kField, kSites, kMark, kInner, kBlock, kLabel, kLabel2, kLink, kLink2,
  kMotion, kMotion2, kGlyphsRow, kGlyphs2, kAtlas, kAtlas2, kPlate, kPlate2, kSheet, kSheet2, kBuild,
  kPaper, kPictureInk, kMarks, kLines, kTypeInk, kAccent, kTrack, kTrack2, kStick,
};

// Every key's value in key order, "moves" always absent.
struct StillKey {
  std::vector<std::optional<nlohmann::json>> values;
  static StillKey of(const params::Get& values);
  // Value by value as the frame compares them (same_value).
  friend bool operator==(const StillKey&, const StillKey&);
};

// The site list a still computed, encoded.
struct StillSites {
  std::string key;
  std::vector<float> sites;  // 8 per site
  std::vector<float> order;  // padded to a multiple of 4
  size_t count = 0;
};

struct Still {
  StillKey key;
  double W = 0, H = 0, pixel_scale = 1;
  uint64_t faces_version = 0;

  SheetFrame sheet;
  Construction build;
  std::vector<float> words;     // 20 per word
  std::vector<float> advances;  // per label character, padded to 4
  std::vector<float> runs;      // 8 per run: label-face runs, then type-face runs
  size_t label_runs = 0, type_runs = 0;
  AtlasRequest label_atlas, type_atlas;
  size_t site_count = 0;
  std::array<double, kRecordValues> record{};
  double analysis_height = 0;
  double motion_bits = 0;
  double dash_period = 0;
  std::string sites_key;       // the site list key text
  std::string tracking_key;    // JSON text compared to start tracked points over
  P2 p{};
  std::optional<StillSites> computed;  // only when this still made the list
};

// The last site list the node uploaded: its key text and site count.
struct LastSites {
  std::string key;
  size_t count = 0;
};

Result<Still> make_still(const params::Get& values, const params::Get& defaults, double W, double H,
                         double pixel_scale, const Faces& faces, const std::optional<LastSites>& last);

// Encodings of the sites and order sections.
std::vector<float> site_array(const Sites& sites);
std::vector<float> order_array(const std::vector<uint32_t>& order);

}  // namespace qv::fx::brand_generator2
