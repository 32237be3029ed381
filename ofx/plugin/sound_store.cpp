// Where a layer's sound is read from: the Sound panel's parameters for the
// layer it shows, the layer's hold text for every other layer; on and
// amount always from the layer's own parameters.
#include <algorithm>
#include <cstdlib>

#include "plugin/quorvel.h"
#include "tables/sound_tables.h"

namespace qvofx {
namespace {

int clamped(const Param& p, int rows) { return std::clamp(p.integer(), 0, rows - 1); }

double number_prefix(const std::string& text, double fallback) {
  if (text.empty()) return fallback;
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace

void Quorvel::read_level(int n, qvsound::LayerSound& sound) const {
  sound.on = fetch(snd_id(n, "On")).boolean();
  sound.amount = fetch(snd_id(n, "Amount")).number();
}

qvsound::LayerSound Quorvel::hold_sound(int n, int e) const {
  qvsound::LayerSound sound = qvsound::hold_parse(fetch(snd_id(n, "Ids")).text());
  read_level(n, sound);
  qvsound::complete(sound, e >= 0 ? &build_.effect(e) : nullptr);
  return sound;
}

qvsound::LayerSound Quorvel::panel_sound(int e) const {
  const int p = panel_of();
  qvsound::LayerSound sound;
  read_level(p, sound);
  const Ids record = Ids::parse(fetch("sndIds").text());
  const int m = std::clamp(std::atoi(record.get("m").c_str()), 0, static_cast<int>(qvsound::kMaxMoves));
  const int r = std::clamp(std::atoi(record.get("r").c_str()), 0, static_cast<int>(qvsound::kMaxReactions));
  for (int i = 0; i < m; ++i) {
    qvsound::Move v;
    v.area = clamped(fetch(mv_id(i, "Area")), 7);
    v.sig = clamped(fetch(mv_id(i, "Sig")), 5);
    v.field = clamped(fetch(mv_id(i, "Field")), 8);
    v.mark = clamped(fetch(mv_id(i, "Mark")), 4);
    v.low = fetch(mv_id(i, "Low")).number();
    v.high = fetch(mv_id(i, "High")).number();
    sound.moves.push_back(v);
  }
  for (int i = 0; i < r; ++i) {
    const std::string j = std::to_string(i);
    qvsound::Reaction x;
    x.key = record.get("k" + j);
    x.lo = number_prefix(record.get("lo" + j), 0);
    x.hi = number_prefix(record.get("hi" + j), 1);
    x.toSet = record.get("to" + j) == "1";
    x.uid = record.get("u" + j);
    x.sig = clamped(fetch(rx_id(i, "Sig")), 5);
    x.mode = clamped(fetch(rx_id(i, "Mode")), 8);
    x.curve = clamped(fetch(rx_id(i, "Curve")), 4);
    x.quant = clamped(fetch(rx_id(i, "Quant")), 4);
    x.rate = clamped(fetch(rx_id(i, "Rate")), 5);
    x.to = fetch(rx_id(i, "To")).number();
    x.low = fetch(rx_id(i, "Low")).number();
    x.high = fetch(rx_id(i, "High")).number();
    x.atk = fetch(rx_id(i, "Atk")).number();
    x.rel = fetch(rx_id(i, "Rel")).number();
    x.gate = fetch(rx_id(i, "Gate")).number();
    x.bounce = fetch(rx_id(i, "Bounce")).number();
    x.steps = fetch(rx_id(i, "Steps")).number();
    x.trig = fetch(rx_id(i, "Trig")).number();
    sound.reactions.push_back(x);
  }
  qvsound::complete(sound, e >= 0 ? &build_.effect(e) : nullptr);
  return sound;
}

}  // namespace qvofx
