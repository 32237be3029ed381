/*
 * Turns loosely typed parameters into the choice of drawings, the grid and the records for the
 * plate and tiles. Unusable values mostly fall back to defaults; only a custom SVG data URL makes
 * a call fail. `cell_size` builds on `pixel_scale_of` and feeds `tile_counts`, which both
 * `instance_count` and `pack_tiles` use, so stamps and grid lanes come from the same cell. Nothing
 * is kept between calls, but `slot_sources` returns views into the parameters' own strings, so
 * those must outlive its result.
 */
#include "render/fx/vector_tiling/params.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/white_space.h"
#include "render/js/js.h"
#include "render/shared/motion/motion.h"
#include "render/shared/reading/grey_or.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::vector_tiling {

namespace {

using reading::number_or;

// The code is the 1-based position in `names`, and 0 for a missing, non-string or unlisted value.
// With accent, backdrop, original, "original" gives 3 and "Original" gives 0. Reordering a list
// changes the packed numbers.
double text_code(const params::Get& params, params::Key k, std::initializer_list<std::string_view> names) {
  const nlohmann::json* v = params.at(k);
  if (!v || !v->is_string()) return 0;
  const auto& s = v->get_ref<const std::string&>();
  double code = 1;
  for (std::string_view name : names) {
    if (s == name) return code;
    ++code;
  }
  return 0;
}

double opacity(const params::Get& params) { return std::clamp(number_or(params, key("backgroundOpacity"), 1), 0.0, 1.0); }

// The sRGB decoding curve, for input in 0..1: 0.5 becomes about 0.214.
double srgb_to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

bool is_data_url(std::string_view s) {
  constexpr std::string_view scheme = "data:image/svg+xml";
  if (s.size() < scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    char c = s[i];
    // Folds ASCII capitals only, independent of locale, so "DATA:IMAGE/SVG+XML" matches too.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view s) {
  for (size_t n; (n = white_space_at(s, false)) > 0;) s.remove_prefix(n);
  for (size_t n; (n = white_space_at(s, true)) > 0;) s.remove_suffix(n);
  return s;
}

}  // namespace

// For each slot, custom markup wins, then a valid library index, then the slot's own number. One
// data URL fails the whole call, whatever the other slots hold.
Result<std::array<SlotSource, slot_count>> slot_sources(const params::Get& params) {
  std::array<SlotSource, slot_count> out;
  const nlohmann::json* custom = params.at(key("customVectors"));
  const nlohmann::json* chosen = params.at(key("defaultVectorSelections"));
  for (int s = 0; s < slot_count; ++s) {
    if (custom && custom->is_array() && s < static_cast<int>(custom->size()) && (*custom)[s].is_string()) {
      const std::string& text = (*custom)[s].get_ref<const std::string&>();
      std::string_view t = trimmed(text);
      if (!t.empty()) {
        if (t.front() == '<') {
          // Trimming only decides what kind of text this is; the slot keeps the full text, outer
          // white space included.
          out[s] = std::string_view(text);
          continue;
        }
        if (is_data_url(t))
          return make_error(ErrorKind::invalid, "vectorTiling: a custom motif given as an SVG data URL is not ported");
      }
    }
    // Text that is neither markup nor a data URL also ends up here, as if the slot had no custom
    // drawing.
    int index = s;
    if (chosen && chosen->is_array() && s < static_cast<int>(chosen->size()) && (*chosen)[s].is_number()) {
      const double v = (*chosen)[s].get<double>();
      // The range is checked before the cast, because converting an out-of-range double to int is
      // undefined. 7.0 passes; 2.5, -1 and 12 leave the slot's own index.
      if (std::isfinite(v) && v == std::floor(v) && v >= 0 && v < library_size) index = static_cast<int>(v);
    }
    out[s] = index;
  }
  return out;
}

// Negative scales pass through unchanged, so a cell size can be negative too.
double pixel_scale_of(const params::Get& params) {
  const double v = js::number(params.at(key("__pixelScale")));
  return v == 0 || std::isnan(v) ? 1 : v;
}

Slot slot_of(const Field& field) {
  Slot slot;
  slot.info = {field.width * 0.00625 * 0.5, field.height * 0.00625 * 0.5, 0.05, 0.25};
  double larger = std::max(field.frame_w, field.frame_h);
  // An empty frame would otherwise divide 0 by 0 and put NaN in the box.
  if (larger == 0) larger = 1;
  slot.box = {field.frame_w / larger, field.frame_h / larger, 0, 0};
  return slot;
}

double cell_size(const params::Get& params) { return std::max(number_or(params, key("gridSize"), 32), pixel_scale_of(params)); }

std::array<uint64_t, 2> tile_counts(const params::Get& params, Size2 output) {
  const double cell = cell_size(params);
  auto count = [&](uint32_t extent) -> uint64_t {
    // A partly covered cell counts as a whole one: 1080 / 32 = 33.75 gives 34 rows.
    const double n = std::ceil(extent / cell);
    // A cell of zero, below zero or not finite makes no grid.
    if (!(n >= 0)) return 0;
    // Capped before the cast, since a double too large for uint64_t has no defined conversion.
    return n > 1e12 ? uint64_t{1000000000000} : static_cast<uint64_t>(n);
  };
  return {count(output.width), count(output.height)};
}

uint32_t instance_count(const params::Get& params, Size2 output) {
  const auto [columns, rows] = tile_counts(params, output);
  // Compares by division because columns × rows could overflow 64 bits. With 1920000 columns the
  // quotient is 0, so more than one row is already over the limit. The test for zero columns must
  // come first.
  const uint64_t n = columns > 0 && rows > max_instances / columns + 1 ? max_instances + 1 : columns * rows;
  return static_cast<uint32_t>(std::clamp<uint64_t>(n, 1, max_instances));
}

PlateRecord pack_plate(const params::Get& params, Size2 output) {
  std::array<double, 3> c = hex_to_srgb(params.at(key("customBgColor")), {0, 0, 0});
  const double gamma = number_or(params, key("gamma"), 1);
  const double contrast = number_or(params, key("contrast"), 0);
  const double brightness = number_or(params, key("brightness"), 0);
  for (double& v : c) {
    // The clamp keeps a negative base out of `pow`, which would give NaN, and the floor on gamma
    // avoids dividing by zero.
    v = std::pow(std::clamp(v, 0.0, 1.0), 1 / std::max(gamma, 0.0001));
    // Contrast scales the distance from 0.5: at 100, 0.75 becomes 1; at -100 every value becomes
    // 0.5. Brightness 100 adds a full 1.
    v = (v - 0.5) * (contrast / 100 + 1) + 0.5 + brightness / 100;
    // Contrast and brightness can leave 0..1, so the value is clamped again before it is made
    // linear.
    v = srgb_to_linear(std::clamp(v, 0.0, 1.0));
  }
  const double a = opacity(params);
  return {{c[0] * a, c[1] * a, c[2] * a, a}, {static_cast<double>(output.width), static_cast<double>(output.height)}};
}

TileRecord pack_tiles(const params::Get& params, Size2 output, const std::array<Slot, slot_count>& slots,
                      bool doc_loop_on, double time_s, double doc_loop_s) {
  TileRecord r;
  const auto [columns, rows] = tile_counts(params, output);
  r.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  // The full grid is packed, even where `instance_count` stops at `max_instances`.
  r.grid = {static_cast<double>(columns), static_cast<double>(rows)};
  r.place = {cell_size(params), number_or(params, key("jitter"), 0.65), number_or(params, key("contourAlignment"), 0.75),
             js::truthy(params.at(key("invertTonalScale"))) ? 1.0 : 0.0};
  r.tone = {number_or(params, key("shadowScale"), 0), number_or(params, key("midtoneScale"), 1.1),
            number_or(params, key("highlightScale"), 1.8), text_code(params, key("shapeMapping"), {"mixed"})};
  const motion::LoopClock clock = motion::loop_clock(params, doc_loop_on, std::isfinite(time_s) ? time_s : 0, doc_loop_s);
  // The last lane rounds halves up and is at least 1: 0.2 gives 1 and 2.5 gives 3.
  r.style = {text_code(params, key("colorTheme"), {"accent", "backdrop", "original"}),
             std::clamp(number_or(params, key("drift"), 0), 0.0, 1.5), clock.progress,
             std::max(std::floor(std::max(number_or(params, key("driftSpeed"), 1), 0.05) + 0.5), 1.0)};
  const double soften = number_or(params, key("motifSoften"), 0);
  r.finish = {std::max(number_or(params, key("emissiveGain"), 1), 0.0), soften > 0 ? soften : 0,
              pixel_scale_of(params), 0};
  // Unlike the plate's, these colours get no tone curve here, and bg is not multiplied by its
  // opacity.
  const auto accent = reading::rgb_or_grey(params, key("customColor"), 1);
  const auto bg = reading::rgb_or_grey(params, key("customBgColor"), 0);
  r.accent = {accent[0], accent[1], accent[2], 1};
  r.bg = {bg[0], bg[1], bg[2], opacity(params)};
  for (int s = 0; s < slot_count; ++s) {
    r.motif_info[s] = slots[s].info;
    r.motif_box[s] = slots[s].box;
  }
  return r;
}

}  // namespace qv::fx::vector_tiling
