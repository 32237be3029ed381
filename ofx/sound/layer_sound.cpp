#include "sound/layer_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "sound/json_text.h"
#include "tables/effect_tables.h"
#include "tables/sound_tables.h"

namespace qvsound {
namespace {

int32_t index_piece(const std::string& piece, int32_t rows, int32_t fallback) {
  if (piece.empty()) return fallback;
  int v = std::atoi(piece.c_str());
  return v >= 0 && v < rows ? v : fallback;
}

double number_piece(const std::string& piece, double fallback) {
  if (piece.empty()) return fallback;
  char* end = nullptr;
  double v = std::strtod(piece.c_str(), &end);
  return end == piece.c_str() + piece.size() && std::isfinite(v) ? v : fallback;
}

std::string piece_of(const std::vector<std::string>& pieces, size_t i) { return i < pieces.size() ? pieces[i] : ""; }

template <typename T, size_t N>
int32_t clamp_row(int32_t row, const T (&)[N]) {
  return std::clamp<int32_t>(row, 0, static_cast<int32_t>(N) - 1);
}

std::string pct(double v, const Range& r) { return json_number(snap(v, r.step, r.min, r.max) / 100); }
std::string ranged(double v, const Range& r) { return json_number(snap(v, r.step, r.min, r.max)); }

}  // namespace

std::string hold_text(const LayerSound& sound) {
  const size_t m = std::min(sound.moves.size(), kMaxMoves);
  const size_t r = std::min(sound.reactions.size(), kMaxReactions);
  std::string t = "v=2;m=" + std::to_string(m) + ";r=" + std::to_string(r);
  for (size_t i = 0; i < m; ++i) {
    const Move& v = sound.moves[i];
    t += ";M" + std::to_string(i) + "=" + std::to_string(v.area) + "," + std::to_string(v.sig) + "," +
         std::to_string(v.field) + "," + std::to_string(v.mark) + "," + json_number(v.low) + "," + json_number(v.high);
  }
  for (size_t j = 0; j < r; ++j) {
    const Reaction& x = sound.reactions[j];
    const std::string n = std::to_string(j);
    t += ";R" + n + "=" + std::to_string(x.sig) + "," + std::to_string(x.mode) + "," + std::to_string(x.curve) + "," +
         std::to_string(x.quant) + "," + std::to_string(x.rate);
    for (double v : {x.to, x.low, x.high, x.atk, x.rel, x.gate, x.bounce, x.steps, x.trig}) t += "," + json_number(v);
    t += ";k" + n + "=" + x.key + ";lo" + n + "=" + json_number(x.lo) + ";hi" + n + "=" + json_number(x.hi) + ";to" + n +
         "=" + (x.toSet ? "1" : "0") + ";u" + n + "=" + x.uid;
  }
  return t;
}

LayerSound hold_parse(const std::string& text) {
  std::map<std::string, std::string> entries;
  for (const std::string& entry : split(text, ';')) {
    size_t eq = entry.find('=');
    if (entry.empty() || eq == std::string::npos) continue;
    entries[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  auto get = [&](const std::string& key) {
    auto it = entries.find(key);
    return it == entries.end() ? std::string() : it->second;
  };
  LayerSound sound;
  if (get("v") != "2") return sound;
  const int m = std::clamp(std::atoi(get("m").c_str()), 0, static_cast<int>(kMaxMoves));
  const int r = std::clamp(std::atoi(get("r").c_str()), 0, static_cast<int>(kMaxReactions));
  for (int i = 0; i < m; ++i) {
    const auto p = split(get("M" + std::to_string(i)), ',');
    Move v;
    v.area = index_piece(piece_of(p, 0), 7, 0);
    v.sig = index_piece(piece_of(p, 1), 5, 0);
    v.field = index_piece(piece_of(p, 2), 8, 0);
    v.mark = index_piece(piece_of(p, 3), 4, 1);
    v.low = number_piece(piece_of(p, 4), 0);
    v.high = number_piece(piece_of(p, 5), 100);
    sound.moves.push_back(v);
  }
  for (int j = 0; j < r; ++j) {
    const std::string n = std::to_string(j);
    const auto p = split(get("R" + n), ',');
    Reaction x;
    x.sig = index_piece(piece_of(p, 0), 5, 3);
    x.mode = index_piece(piece_of(p, 1), 8, 2);
    x.curve = index_piece(piece_of(p, 2), 4, 1);
    x.quant = index_piece(piece_of(p, 3), 4, 0);
    x.rate = index_piece(piece_of(p, 4), 5, 2);
    double* numbers[] = {&x.to, &x.low, &x.high, &x.atk, &x.rel, &x.gate, &x.bounce, &x.steps, &x.trig};
    for (size_t k = 0; k < 9; ++k) *numbers[k] = number_piece(piece_of(p, 5 + k), *numbers[k]);
    x.key = get("k" + n);
    x.lo = number_piece(get("lo" + n), 0);
    x.hi = number_piece(get("hi" + n), 1);
    x.toSet = get("to" + n) == "1";
    x.uid = get("u" + n);
    sound.reactions.push_back(x);
  }
  return sound;
}

void complete(LayerSound& sound, const qvspec::Effect* effect) {
  for (Reaction& x : sound.reactions) {
    x.label.clear();
    x.check = false;
    x.step = 0.01;
    if (!effect) continue;
    for (uint64_t i = 0; i < effect->controlCount; ++i) {
      const qvspec::Control& c = effect->controls[i];
      if (x.key != c.key) continue;
      x.label = c.label;
      x.check = c.kind == qvspec::kCheck;
      x.step = !x.check && c.step > 0 ? c.step : 0.01;
      break;
    }
  }
}

std::string sound_title(bool on, size_t moves, size_t reactions) {
  std::string list;
  if (moves != 0) list = std::to_string(moves) + (moves == 1 ? " move" : " moves");
  if (reactions != 0) {
    if (!list.empty()) list += ", ";
    list += std::to_string(reactions) + (reactions == 1 ? " reaction" : " reactions");
  }
  if (list.empty()) return "Sound";
  return "Sound: " + list + (on ? "" : " (off)");
}

std::string step_sound_json(int n, const LayerSound& sound) {
  const std::string layer = "L" + std::to_string(n);
  std::string t = ",\"uid\":" + json_text(layer);
  const size_t m = std::min(sound.moves.size(), kMaxMoves);
  if (m > 0) {
    t += ",\"moves\":[";
    for (size_t i = 0; i < m; ++i) {
      const Move& v = sound.moves[i];
      const char* area = kAreas[clamp_row(v.area, kAreas)].id;
      const char* sig = kSigs[clamp_row(v.sig, kSigs)].id;
      const char* field = kFields[clamp_row(v.field, kFields)].id;
      const char* mark = kMarks[clamp_row(v.mark, kMarks)].id;
      if (i > 0) t += ",";
      t += "{\"id\":" +
           json_text("mv_" + std::to_string(i) + "_" + area + "_" + sig + "_" + field + "_" + mark) +
           ",\"area\":" + json_text(area) + ",\"sig\":" + json_text(sig) + ",\"field\":" + json_text(field) +
           ",\"mark\":" + json_text(mark) + ",\"lowIntensity\":" + pct(v.low, kMoveLow) +
           ",\"intensity\":" + pct(v.high, kMoveHigh) + "}";
    }
    t += "]";
  }
  const size_t r = std::min(sound.reactions.size(), kMaxReactions);
  if (r > 0) {
    t += ",\"bindings\":[";
    for (size_t j = 0; j < r; ++j) {
      const Reaction& x = sound.reactions[j];
      const double step = x.step > 0 ? x.step : 0.01;
      const std::string uid = x.uid.empty() ? layer + "r" + std::to_string(j) : x.uid;
      const std::string to = x.toSet && !x.check
                                 ? json_number(snap(x.to, step, std::min(x.lo, x.hi), std::max(x.lo, x.hi)))
                                 : "null";
      if (j > 0) t += ",";
      t += "{\"uid\":" + json_text(uid) + ",\"target\":{\"scope\":\"fx\",\"path\":[\"params\"," + json_text(x.key) +
           "]},\"src\":" + json_text(kSigs[clamp_row(x.sig, kSigs)].id) +
           ",\"mode\":" + json_text(kModes[clamp_row(x.mode, kModes)].id) +
           ",\"curve\":" + json_text(kCurves[clamp_row(x.curve, kCurves)].id) + ",\"low\":" + pct(x.low, kLowPct) +
           ",\"high\":" + pct(x.high, kHighPct) + ",\"to\":" + to + ",\"atk\":" + ranged(x.atk, kAttack) +
           ",\"rel\":" + ranged(x.rel, kRelease) + ",\"gate\":" + pct(x.gate, kGatePct) +
           ",\"bounce\":" + ranged(x.bounce, kBounce) + ",\"steps\":" + ranged(x.steps, kSteps) +
           ",\"trigLevel\":" + ranged(x.trig, kTrigger) +
           ",\"quantize\":" + json_number(kQuantize[clamp_row(x.quant, kQuantize)].beats) +
           ",\"rate\":" + json_number(kRates[clamp_row(x.rate, kRates)].beats) + ",\"min\":" + json_number(x.lo) +
           ",\"max\":" + json_number(x.hi) + ",\"step\":" + json_number(step) +
           ",\"type\":" + json_text(x.check ? "check" : "slider") + ",\"label\":" + json_text(x.label) +
           ",\"pressed\":true,\"enabled\":true}";
    }
    t += "]";
  }
  t += ",\"sound\":{\"on\":";
  t += sound.on ? "true" : "false";
  t += ",\"amount\":" + pct(sound.amount, kAmount) + "}";
  return t;
}

}  // namespace qvsound
