/*
 * Turns one set of parameters, a document size and the face advances into the arrays and the
 * record a frame is drawn from. make_still fixes the sheet first, since the title block, sites,
 * glyphs and runs are all measured against it, and packs the results as floats in fixed strides. A
 * missing measure ends the work early with its error. The site list is the one part that can be
 * skipped, when the caller's last key still matches. Two further keys are stored for deciding when
 * a still or its tracked points are out of date.
 */
#include "render/fx/brand_generator2/still.h"

#include <cmath>
#include <limits>

#include "base/js_number_text.h"
#include "render/fx/brand_generator2/keys.h"
#include "render/fx/brand_generator2/text.h"
#include "render/js/js.h"

namespace qv::fx::brand_generator2 {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double truthy(const params::Get& values, std::string_view key) { return js::truthy(at(values, key)) ? 1 : 0; }

bool is_string(const nlohmann::json* v, std::string_view s) {
  return v && v->is_string() && v->get_ref<const std::string&>() == s;
}

// Fills with zeros up to at_least and then to a multiple of 4: five values become eight, and an
// empty vector with at_least 4 becomes four zeros.
void pad4(std::vector<float>& v, size_t at_least) {
  while (v.size() < at_least || v.size() % 4 != 0) v.push_back(0);
}

}  // namespace

// A skipped or absent key still takes a place, so two keys line up value by value. Leaving out
// "moves" means a change to it alone does not make a new still. The values are copied, so the key
// can outlive its source.
StillKey StillKey::of(const params::Get& values) {
  StillKey k;
  for (std::string_view name : key_names) {
    const nlohmann::json* v = name == "moves" ? nullptr : at(values, name);
    k.values.push_back(v ? std::optional<nlohmann::json>(*v) : std::nullopt);
  }
  return k;
}

// Writes eight floats per site in an order that differs from Site: the list index goes in after
// h3, ahead of column and row. An empty list becomes one site of zeros, so the array's length must
// not be taken for the count.
std::vector<float> site_array(const Sites& sites) {
  std::vector<float> out;
  double index = 0;
  for (const Site& s : sites.list) {
    if (out.size() >= kMaxSites * 8) break;
    for (double v : {s.x, s.y, s.h1, s.h2, s.h3, index, s.column, s.row}) out.push_back(static_cast<float>(v));
    ++index;
  }
  if (out.empty()) out.resize(8, 0.0f);
  return out;
}

// Padding zeros look the same as site index 0, so readers need the separate count. Indices below
// 4096 are exact as floats.
std::vector<float> order_array(const std::vector<uint32_t>& order) {
  std::vector<float> out;
  for (uint32_t i : order)
    if (out.size() < kMaxSites) out.push_back(static_cast<float>(i));
  pad4(out, 4);
  return out;
}

Result<Still> make_still(const params::Get& values, const params::Get& defaults, double W, double H,
                         double pixel_scale, const Faces& faces, const std::optional<LastSites>& last) {
  Still st;
  st.W = W, st.H = H, st.pixel_scale = pixel_scale, st.faces_version = faces.version();
  const P2 p = brand2_params(values, defaults);
  st.p = p;

  // Geometry.
  SheetFrame& sheet = st.sheet;
  // The inner frame has to be complete before the title block is measured and before any site is
  // laid.
  sheet.S = js_min(W, H);
  sheet.u = sheet.S / 1080;
  const double m = p.margin / 100 * sheet.S;
  sheet.ix = m, sheet.iy = m, sheet.iw = W - 2 * m, sheet.ih = H - 2 * m;
  // The block is measured on this constant text, so its size, and with it the sites, does not
  // follow the live numbers.
  const std::string frame_text = P2::case_of_str(values, "000 marks  frame 000");
  if (is_string(at(values, "textLayout"), "title")) {
    auto block = measure_title_block(values, p, faces, sheet, m, frame_text);
    if (!block.ok()) return block.error();
    sheet.has_block = true;
    sheet.bx = block->x, sheet.by = block->y, sheet.bw = block->w, sheet.bh = block->h;
  }

  // Sites.
  const nlohmann::json* layout = at(values, "layout");
  std::string block_text;
  if (sheet.has_block)
    block_text = js_number_string(sheet.bx) + "," + js_number_string(sheet.by) + "," + js_number_string(sheet.bw) +
                 "," + js_number_string(sheet.bh);
  // Names everything the encoded sites and order depend on, so a new input to brand2_sites has to
  // be added here or an old list would be reused. readArea and settle are left out because they
  // change only the radii. An absent layout and a null one give the same text.
  st.sites_key = js_number_string(W) + "|" + js_number_string(H) + "|" + js_number_string(p.seed) + "|" +
                 js_number_string(p.spacing) + "|" + (layout && !layout->is_null() ? js_string(*layout) : "") + "|" +
                 js_number_string(p.markSize) + "|" + js_number_string(p.margin) + "|" + block_text;
  // Made even when the list is reused, since the radii can change while the key does not.
  Sites record = site_record(sheet, p, layout, W);
  // On a match computed stays empty and only the count is carried over; the caller goes on using
  // the list it holds.
  if (last && last->key == st.sites_key) {
    st.site_count = last->count;
  } else {
    const Sites sites = brand2_sites(sheet, p, layout, W);
    StillSites made;
    made.key = st.sites_key;
    made.sites = site_array(sites);
    made.order = order_array(brand2_site_data(sites, layout));
    made.count = std::min(sites.list.size(), kMaxSites);
    st.site_count = made.count;
    st.computed = std::move(made);
  }

  // Analysis size.
  st.analysis_height = js_max(2, js_round(320 * H / W));

  // Glyphs and advances.
  const Glyphs glyphs = brand2_glyphs(values, p, sheet.iw, sheet.ih);
  const GlyphTable label_table = glyph_table(glyphs.label_chars);
  const std::string label_face = text_or_undefined(at(values, "labelFace"));
  // Advances follow the order of label_chars. One that is missing fails the whole still.
  for (char32_t c : glyphs.label_chars) {
    auto a = faces.advance_of(label_face, c);
    if (!a.ok()) return a.error();
    st.advances.push_back(static_cast<float>(*a));
  }
  // The advances section has room for 128 glyphs; more would write over the runs.
  if (st.advances.size() > kMaxAdvances) st.advances.resize(kMaxAdvances);
  pad4(st.advances, 4);

  // Words.
  for (const std::string& word : glyphs.words) {
    // Value 0 is the glyph count, 1 to 3 stay zero and glyphs start at 4. That leaves room for 16,
    // which kLabelChars must not exceed.
    std::vector<float> row(20, 0.0f);
    const std::u32string chars = to_u32(word);
    size_t count = 0;
    for (size_t i = 0; i < chars.size() && i < kLabelChars; ++i) {
      const auto g = label_table.find(chars[i]);
      // A character without a glyph is skipped and leaves no gap: if the middle one of three is
      // missing, places 4 and 5 are filled and the count is 2. It still uses up one of the
      // kLabelChars.
      if (g != label_table.end()) row[4 + count++] = static_cast<float>(g->second);
    }
    row[0] = static_cast<float>(count);
    st.words.insert(st.words.end(), row.begin(), row.end());
  }

  // Sheet runs.
  auto runs = brand2_runs(values, p, faces, sheet, m, glyphs);
  if (!runs.ok()) return runs.error();
  // The last value of a run names its atlas: 0 label, 1 type.
  const auto put = [&](const std::vector<GlyphRun>& list, size_t& count, double atlas) {
    for (const GlyphRun& r : list) {
      // Both lists share one limit, and label runs go in first. With 500 label runs and 40 type
      // runs, 12 of the type runs are kept.
      if (st.label_runs + st.type_runs >= kMaxRuns) return;
      for (double v : {r.x, r.y, r.glyph, r.size, r.alpha, r.ink, r.slot, atlas})
        st.runs.push_back(static_cast<float>(v));
      ++count;
    }
  };
  put(runs->label, st.label_runs, 0);
  put(runs->type, st.type_runs, 1);

  // Construction.
  st.build = brand2_build(values, p, sheet, 0);

  // The record.
  const double S = sheet.S, u = sheet.u;
  const double detect =
      lookup(at(values, "detect"), {"features", "brightEdges", "edges", "corners", "highlights", "shadows"}, 0);
  constexpr double kGains[] = {1, 6, 5, 13, 1, 1};
  // Tested before the cast, because a NaN or out-of-range value cannot be converted to an index. A
  // detect of 3 picks 13; 2.5 gives NaN.
  const double gain = detect >= 0 && detect <= 5 && detect == std::floor(detect) ? kGains[static_cast<int>(detect)] : kNaN;
  // Stick puts 256 slots in the sites row whatever the grid holds; the real cell count goes in the
  // kTrack2 row.
  const bool stick = layout_of(layout) == Layout::stick;
  const auto colour = [&](const char* key, const char* fallback) {
    const auto c = hex_rgb(at(values, key), fallback);
    return std::array<double, 4>{c[0], c[1], c[2], 1};
  };
  // Row order must match RecordRow, and 32 rows of 4 fill kRecordValues exactly. Rows of zeros
  // hold their place, so removing one would move every row after it.
  const std::array<std::array<double, 4>, 32> rows = {{
      {W, H, pixel_scale, S},
      {320, st.analysis_height, W / 320, H / st.analysis_height},
      {detect, p.threshold, p.softness, p.maxMarks},
      {record.blur_radius, gain, record.settle_radius, truthy(values, "onSubject")},
      {stick ? 256.0 : static_cast<double>(st.site_count), 64, p.leadMarks,
       lookup(at(values, "marker"), {"viewfinder", "ring", "box", "crosshair", "plus", "dot", "target", "diamond", "chip"},
              0)},
      {p.markSize / 100 * S, p.variety, p.sizeByDetail, js_max(0.6, p.stroke * u)},
      {m, m, W - 2 * m, H - 2 * m},
      {sheet.bx, sheet.by, sheet.bw, sheet.bh},
      {truthy(values, "labelsOn"),
       lookup(at(values, "labelKind"), {"coords", "norm", "index", "hex", "words", "score"}, 0), p.labelSize / 100 * S,
       lookup(at(values, "labelPlace"), {"beside", "leader", "below"}, 0)},
      {truthy(values, "labelPlate"), 0.6, 0.02, static_cast<double>(glyphs.words.size())},
      {truthy(values, "linksOn"), lookup(at(values, "links"), {"nearest", "tree", "hub", "web"}, 0), p.neighbours,
       p.reach / 100 * S},
      {js_max(0.5, p.linkWeight * u), lookup(at(values, "linkStyle"), {"solid", "dashed", "dotted"}, 0), p.linkBend,
       p.linkFollow},
      {0, 0, 0, 0},
      {0, 0, 0, 0},
      {0, 0, 0, 0},
      {p.overlayOpacity, p.pictureGamma, p.accentTint, 0},
      {0, 0, 0, 0},
      {0, 0, 0, 0},
      {truthy(values, "paperOn"), lookup(at(values, "pictureMode"), {"off", "mono", "duotone", "colour"}, 1),
       p.pictureStrength, truthy(values, "transparent")},
      {1 + p.pictureContrast / 100, 1 + p.pictureBrightness / 100, truthy(values, "pictureClip"), p.emissiveGain},
      {lookup(at(values, "gridStyle"), {"none", "lines", "dots", "crosses", "polar", "dashed"}, 0), p.gridColumns,
       truthy(values, "rulers"), truthy(values, "axes")},
      {lookup(at(values, "frameStyle"), {"line", "dashed", "corners", "crop", "none"}, 0), m,
       truthy(values, "markFromPicture"), is_string(at(values, "marker"), "chip") ? 1.0 : 0.0},
      {0, 0, 0, 0},
      colour("paperColor", "#0a0a0a"),
      colour("pictureInk", "#e9e6de"),
      colour("markColor", "#f4f3ef"),
      colour("lineColor", "#f4f3ef"),
      colour("typeColor", "#f4f3ef"),
      colour("accentColor", "#ef282d"),
      {record.track_mode, record.origin_x, record.origin_y, record.pitch},
      {record.cols, record.rows, record.track_mode != 0 ? p.seed : 0,
       record.track_mode != 0 ? static_cast<double>(st.site_count) : 0},
      {0, 0, 5, 6.666666666666667},
  }};
  // Row r starts at value 4r, so kTrack, row 29, begins at 116.
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < 4; ++c) st.record[r * 4 + c] = rows[r][c];

  // Each key owns a power of two by its place in the list, and bit doubles even when a key is off.
  // animDraw and animMarch together give 1 + 4 = 5.
  double bits = 0, bit = 1;
  for (const char* key : {"animDraw", "animTurn", "animMarch", "animScan", "animPulse", "animCount"}) {
    if (js::truthy(at(values, key))) bits += bit;
    bit *= 2;
  }
  st.motion_bits = bits;
  // Styles other than dotted, solid included, get 10 units; with S at 1080 that is 10 px against
  // 4.
  st.dash_period = is_string(at(values, "linkStyle"), "dotted") ? u * 4 : u * 10;
  st.label_atlas = {to_utf8(glyphs.label_chars), brand2_family(at(values, "labelFace"))};
  st.type_atlas = {to_utf8(glyphs.type_chars), brand2_family(at(values, "typeFace"))};

  // The key the tracked points start over on.
  std::string key = "[[";
  js_json_number(key, W);
  key += ",";
  js_json_number(key, H);
  key += "]";
  // Writes the value as it was given, while number below writes the figure resolved into p.
  const auto raw = [&](const char* name) {
    key += ",";
    js_json(at(values, name), key);
  };
  const auto number = [&](double v) {
    key += ",";
    js_json_number(key, v);
  };
  // Values named from here on, along with the size, restart the tracked points when they change.
  // Colours and label settings are not among them, so editing those keeps the points.
  raw("detect");
  number(p.threshold);
  number(p.softness);
  number(p.maxMarks);
  number(p.spacing);
  number(p.readArea);
  raw("onSubject");
  number(p.seed);
  number(p.margin);
  number(p.markSize);
  raw("textLayout");
  number(p.neighbours);
  raw("links");
  key += "]";
  st.tracking_key = std::move(key);
  st.key = StillKey::of(values);
  return st;
}

}  // namespace qv::fx::brand_generator2
