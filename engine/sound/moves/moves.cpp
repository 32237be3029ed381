/*
 * Turns loosely shaped JSON into a short list of checked moves, and scales the strengths of such a
 * list. normalize_moves drops entries whose area, field or signal the tables below do not know,
 * maps signal aliases to their canonical names and fills in defaults for the rest.
 * heard_layer_moves then applies an on/off switch and an amount to the result. Both pass
 * intensities through clamp_round_intensity, which keeps finite values within 0 to 2 in steps of a
 * thousandth. The tables are constant, so the functions share no mutable state.
 */
#include "sound/moves/moves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "sound/jsmath/script.h"
#include "sound/settings/json_text.h"
#include "sound/timeline/timeline.h"

namespace qvsound {

namespace {

using nlohmann::json;

// Limits accepted moves, not input entries: rejected entries do not use up a place.
constexpr std::size_t max_moves = 8;

// The position decides the code: area_code returns index + 1, so "highlights" is 1 and "whole" is
// 7. Reordering or inserting names changes existing codes.
constexpr std::array<std::string_view, 7> areas{
    "highlights", "midtones", "shadows", "vivid", "warm", "edges", "whole",
};

struct FieldRow {
  std::string_view name;
  FieldInfo info;
};
constexpr std::array<FieldRow, 8> fields{{
    {"ripple", {1, true, true}},
    {"sonar", {2, false, false}},
    {"sweep", {3, true, true}},
    {"spiral", {4, true, false}},
    {"drops", {5, true, true}},
    {"flow", {6, false, false}},
    {"marble", {7, false, false}},
    {"contour", {8, true, false}},
}};

constexpr std::array<std::string_view, 19> named_signals{
    "mix", "bar", "bass", "kick", "hats", "lows", "mids", "beat", "voice", "synth",
    "drums", "snare", "piano", "highs", "guitar", "impact", "rhythm", "phrase", "transient",
};

// Each target must itself be in named_signals, because normalize_moves does not check the name
// again after the mapping.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> aliases{{
    {"sub", "bass"},     {"body", "bass"},
    {"mid", "mids"},     {"lowMid", "mids"},       {"presence", "mids"},
    {"air", "highs"},    {"treble", "highs"},      {"highMid", "highs"}, {"brightness", "highs"},
    {"level", "mix"},    {"loudness", "mix"},
    {"pitch", "voice"},  {"voicePitch", "voice"},  {"pitchConfidence", "voice"},
}};

constexpr std::array<std::string_view, 4> marks{"cut", "lift", "swell", "shift"};

// The pointer refers into the object and is valid only while that object lives unchanged; null
// means the key is absent.
const json* member(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* text_of(const json* v) {
  return (v != nullptr && v->is_string()) ? &v->get_ref<const std::string&>() : nullptr;
}

// The first key's loose number, or the fallback key's when the first has none.
std::optional<double> first_number(const json& object, const char* key, const char* fallback) {
  std::optional<double> v = num_of(member(object, key));
  return v ? v : num_of(member(object, fallback));
}

double read_intensity(std::optional<double> v, double fallback) {
  // Tested before clamping, since an infinity would otherwise become 2 or 0 instead of the
  // fallback.
  if (!v || !std::isfinite(*v)) return fallback;
  return clamp_round_intensity(*v);
}

}  // namespace

// Writes the key names that normalize_moves reads first. Each inner pair starts with a string,
// which is what makes the library build an object rather than an array of arrays.
json Move::to_json() const {
  return json{{"id", id},     {"area", area},         {"sig", sig},          {"field", field},
              {"mark", mark}, {"lowIntensity", lowIntensity}, {"intensity", intensity}};
}

// Clamps first, then rounds to three decimals: 0.12345 becomes 123.45, then 123, then 0.123. A NaN
// passes through unchanged, so callers filter it beforehand.
double clamp_round_intensity(double v) {
  double c = js::max(0.0, js::min(2.0, v));
  return js::round(c * 1000.0) / 1000.0;
}

std::optional<std::uint8_t> area_code(std::string_view area) {
  for (std::size_t i = 0; i < areas.size(); ++i) {
    if (areas[i] == area) return static_cast<std::uint8_t>(i + 1);
  }
  return std::nullopt;
}

std::optional<FieldInfo> field_info(std::string_view field) {
  for (const FieldRow& row : fields) {
    if (row.name == field) return row.info;
  }
  return std::nullopt;
}

std::optional<FieldInfo> field_info_by_code(std::uint8_t code) {
  for (const FieldRow& row : fields) {
    if (row.info.code == code) return row.info;
  }
  return std::nullopt;
}

// Accepts "lane" followed by a number from 1 to 24, with an optional plus sign: "lane24" passes,
// "lane25" and "lane0" do not.
bool is_custom_lane(std::string_view sig) {
  if (sig.substr(0, 4) != "lane") return false;
  std::string_view rest = sig.substr(4);
  if (rest.empty() || rest.front() == '0') return false;
  if (rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return false;
  int value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return false;
    // Pinning the value at 1000 keeps a long run of digits from overflowing int; the next step
    // reaches at most 10009, and a pinned value stays out of range.
    value = std::min(value * 10 + (c - '0'), 1000);
  }
  return value >= 1 && value <= 24;
}

bool qv_sound_signal(std::string_view sig) {
  for (std::string_view s : named_signals) {
    if (s == sig) return true;
  }
  return is_custom_lane(sig);
}

// Unlike text_of, this accepts any value, and it keeps a missing key ("undefined") apart from a
// null one ("null") in generated ids.
std::string js_str(const json* value) {
  if (value == nullptr) return "undefined";
  if (value->is_null()) return "null";
  if (value->is_string()) return value->get<std::string>();
  return compact_text(*value);
}

std::optional<double> num_of(const json* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  return document_number(*value);
}

std::vector<Move> normalize_moves(const json& value) {
  std::vector<Move> out;
  if (!value.is_array()) return out;
  for (const json& e : value) {
    if (out.size() >= max_moves) break;
    if (!e.is_object()) continue;
    const json* area_v = member(e, "area");
    const json* field_v = member(e, "field");
    const std::string* area = text_of(area_v);
    const std::string* field = text_of(field_v);
    if (area == nullptr || field == nullptr) continue;
    if (!area_code(*area) || !field_info(*field)) continue;
    const json* sig_v = member(e, "sig");
    const std::string* sig = text_of(sig_v);
    if (sig == nullptr) continue;
    std::string canonical;
    // A known name or lane is taken as it is; aliases are tried only after that, and a signal
    // found in neither place drops the entry.
    if (qv_sound_signal(*sig)) {
      canonical = *sig;
    } else {
      for (const auto& [alias, name] : aliases) {
        if (alias == *sig) canonical = name;
      }
      if (canonical.empty()) continue;
    }

    const json* mark_v = member(e, "mark");
    std::string mark = "swell";
    if (const std::string* m = text_of(mark_v)) {
      for (std::string_view known : marks) {
        if (known == *m) mark = *m;
      }
    }

    Move move;
    const std::string* id = text_of(member(e, "id"));
    if (id != nullptr && !id->empty()) {
      move.id = *id;
    } else {
      // Built from the raw values, not the canonical ones, and from the number of moves accepted
      // so far. A first entry with area "warm", sig "sub", field "flow" and no mark gets
      // "mv_0_warm_sub_flow_undefined", while its stored sig is "bass" and its mark "swell".
      move.id = "mv_" + std::to_string(out.size()) + "_" + js_str(area_v) + "_" + js_str(sig_v) + "_" +
                js_str(field_v) + "_" + js_str(mark_v);
    }
    move.area = *area;
    move.sig = std::move(canonical);
    move.field = *field;
    move.mark = std::move(mark);
    move.lowIntensity = read_intensity(first_number(e, "lowIntensity", "minIntensity"), 0.0);
    move.intensity = read_intensity(first_number(e, "intensity", "amount"), 1.0);
    out.push_back(std::move(move));
  }
  return out;
}

std::vector<Move> heard_layer_moves(const std::vector<Move>& moves, bool on, double amount) {
  if (moves.empty() || !on) return {};
  // A NaN or infinite amount counts as no scaling, not as silence.
  if (!std::isfinite(amount)) return moves;
  double a = js::max(0.0, js::min(2.0, amount));
  // Returns early so that the intensities are not rounded again.
  if (a == 1.0) return moves;
  if (a == 0.0) return {};
  std::vector<Move> out = moves;
  for (Move& m : out) {
    // or_zero turns a NaN product into 0 before the clamp, which would let it through. Scaling can
    // hit the upper limit: 1.5 at amount 2 gives 3 and is stored as 2.
    m.lowIntensity = clamp_round_intensity(js::or_zero(m.lowIntensity * a));
    m.intensity = clamp_round_intensity(js::or_zero(a * m.intensity));
  }
  return out;
}

}  // namespace qvsound
