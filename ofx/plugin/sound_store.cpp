// Where a layer's sound is kept: the Sound panel's parameters and its record
// "sndIds" for the layer it shows, the layer's hold text for every other
// layer; on and amount always in the layer's own parameters. Also the writes
// that touch the host only on a difference, and the live sound target.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "plugin/quorvel.h"
#include "plugin/writes.h"
#include "sound/json_text.h"
#include "tables/sound_tables.h"

namespace qvofx {
namespace {

// Keeps a menu index inside a table of that many rows, so it can be used as a subscript later:
// with 5 rows, 7 becomes 4 and -1 becomes 0.
int clamped(const Param& p, int rows) { return std::clamp(p.integer(), 0, rows - 1); }

// The fallback is for empty text only; text that doesn't start with a number gives 0.
double number_prefix(const std::string& text, double fallback) {
  if (text.empty()) return fallback;
  return std::strtod(text.c_str(), nullptr);
}

// Text without a leading number counts as 0, and a count above the panel's rows is cut to most, so
// loops over it stay within the existing parameters.
int count_of(const Ids& record, const char* name, int most) {
  return std::clamp(std::atoi(record.get(name).c_str()), 0, most);
}

}  // namespace

// The record holds what the panel's parameters can't express: the layer shown ("of"), the counts
// of moves and reactions, and each reaction's key, range, set flag and id.
Ids Quorvel::panel_ids() const { return Ids::parse(fetch("sndIds").text()); }

// The result is a layer from 1 to 4. A record with no number, or one outside that range, means
// layer 1.
int Quorvel::panel_of() const {
  const int v = std::atoi(panel_ids().get("of").c_str());
  return v >= 1 && v <= 4 ? v : 1;
}

// The menu counts from 0 and layers from 1, so index 2 is layer 3. This is the layer the user
// picked, which can differ from panel_of until the panel is switched.
int Quorvel::menu_layer() const {
  return std::clamp(fetch("sndLayer").integer(), 0, std::max(build_.layers(), 1) - 1) + 1;
}

// At least one row is assumed, so an empty menu gives index 0.
int Quorvel::get_choice(const std::string& name, int rows) const {
  return std::clamp(fetch(name).integer(), 0, std::max(rows, 1) - 1);
}

// Skipping equal values avoids needless host writes and the change reports that can follow them.
void Quorvel::set_choice(const std::string& name, int index) const {
  Param p = fetch(name);
  if (p.integer() != index) p.set_number(index);
}

void Quorvel::set_double(const std::string& name, double value) const { set_number_if(fetch(name), value); }

void Quorvel::set_string(const std::string& name, const std::string& text) const { set_text_if(fetch(name), text); }

void Quorvel::read_level(int n, qvsound::LayerSound& sound) const {
  sound.on = fetch(snd_id(n, "On")).boolean();
  sound.amount = fetch(snd_id(n, "Amount")).number();
}

// Meant for layers that the panel isn't showing: edits to the shown layer go to the panel, and its
// hold text stays behind until show_layer saves it. The level is read after parsing because it
// belongs to the layer's own parameters.
qvsound::LayerSound Quorvel::hold_sound(int n, int e) const {
  qvsound::LayerSound sound = qvsound::hold_parse(fetch(snd_id(n, "Ids")).text());
  read_level(n, sound);
  qvsound::complete(sound, e >= 0 ? &build_.effect(e) : nullptr);
  return sound;
}

// The argument must be the effect of the layer that panel_of gives, or be negative for none. The
// counts in the record decide how many rows are read; values in later rows are leftovers and are
// ignored.
qvsound::LayerSound Quorvel::panel_sound(int e) const {
  const Ids record = panel_ids();
  const int p = panel_of();
  qvsound::LayerSound sound;
  read_level(p, sound);
  const int m = count_of(record, "m", static_cast<int>(qvsound::kMaxMoves));
  const int r = count_of(record, "r", static_cast<int>(qvsound::kMaxReactions));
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
    // Key, range, set flag and id come from the record; the rest comes from the row's own
    // parameters.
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

// Fills the panel from a sound and makes n the shown layer. The level is not written. With reset,
// rows used before but no longer needed return to default values: going from 3 moves to 2 also
// rewrites row 2 with an empty move.
void Quorvel::write_panel(int n, const qvsound::LayerSound& sound, int e, bool reset) {
  // The dial menus need this effect's entries before an index is chosen in them further down.
  dials_for(e);
  // Read now because the record is replaced at the end, and its counts say which rows were in use.
  const Ids before = panel_ids();
  const int moves = static_cast<int>(std::min(sound.moves.size(), qvsound::kMaxMoves));
  const int reactions = static_cast<int>(std::min(sound.reactions.size(), qvsound::kMaxReactions));
  const int m0 = reset ? count_of(before, "m", static_cast<int>(qvsound::kMaxMoves)) : 0;
  const int r0 = reset ? count_of(before, "r", static_cast<int>(qvsound::kMaxReactions)) : 0;
  for (int i = 0; i < std::max(moves, m0); ++i) {
    const qvsound::Move v = i < moves ? sound.moves[i] : qvsound::Move{};
    set_choice(mv_id(i, "Area"), v.area);
    set_choice(mv_id(i, "Sig"), v.sig);
    set_choice(mv_id(i, "Field"), v.field);
    set_choice(mv_id(i, "Mark"), v.mark);
    set_double(mv_id(i, "Low"), v.low);
    set_double(mv_id(i, "High"), v.high);
  }
  Ids record;
  record.add("of", std::to_string(n));
  record.add("m", std::to_string(moves));
  record.add("r", std::to_string(reactions));
  const qvspec::Effect* fx = e >= 0 ? &build_.effect(e) : nullptr;
  for (int i = 0; i < std::max(reactions, r0); ++i) {
    const qvsound::Reaction x = i < reactions ? sound.reactions[i] : qvsound::Reaction{};
    set_choice(rx_id(i, "Sig"), x.sig);
    set_choice(rx_id(i, "Mode"), x.mode);
    set_choice(rx_id(i, "Curve"), x.curve);
    set_choice(rx_id(i, "Quant"), x.quant);
    set_choice(rx_id(i, "Rate"), x.rate);
    set_double(rx_id(i, "To"), x.to);
    set_double(rx_id(i, "Low"), x.low);
    set_double(rx_id(i, "High"), x.high);
    set_double(rx_id(i, "Atk"), x.atk);
    set_double(rx_id(i, "Rel"), x.rel);
    set_double(rx_id(i, "Gate"), x.gate);
    set_double(rx_id(i, "Bounce"), x.bounce);
    set_double(rx_id(i, "Steps"), x.steps);
    set_double(rx_id(i, "Trig"), x.trig);
    // Rows beyond the count are only reset and leave nothing in the record.
    if (i >= reactions) continue;
    const std::string j = std::to_string(i);
    record.add("k" + j, x.key);
    record.add("lo" + j, qvsound::json_number(x.lo));
    record.add("hi" + j, qvsound::json_number(x.hi));
    record.add("to" + j, x.toSet ? "1" : "0");
    // Each recorded reaction gets an id here if it came without one, so later reads give the same
    // id.
    record.add("u" + j, x.uid.empty() ? new_reaction_uid() : x.uid);
    if (fx) {
      const int d = qvsound::dial_index(*fx, build_.dials_of(e), x.key);
      if (d >= 0) set_choice(rx_id(i, "Dial"), d);
    }
  }
  // Written last: until then panel_of and panel_sound go by the old record, and the new layer and
  // counts take effect once the rows are filled.
  set_string("sndIds", record.text());
}

// Callers need not know where a layer's sound lives: the shown layer goes to the panel, any other
// to its hold text. On and amount are left alone in both cases.
void Quorvel::write_sound(int n, const qvsound::LayerSound& sound, int e) {
  if (n == panel_of()) {
    write_panel(n, sound, e, true);
    return;
  }
  qvsound::LayerSound copy = sound;
  for (qvsound::Reaction& r : copy.reactions) {
    if (r.uid.empty()) r.uid = new_reaction_uid();
  }
  set_string(snd_id(n, "Ids"), qvsound::hold_text(copy));
}

void Quorvel::clear_live_target() { set_live_target(0, 0, -1); }

// The three values change together under the lock, so a reader never sees a layer paired with
// another target's index. The mutex is not recursive, so a caller must not already hold it.
void Quorvel::set_live_target(int n, char kind, int index) {
  std::lock_guard<std::mutex> lock(state_lock);
  live_layer_ = n;
  live_kind_ = kind;
  live_index_ = index;
}

// The stored target is only a claim, checked against the current sound: index 2 on a layer with
// two moves gives an empty target. The stored values stay as they are.
Quorvel::LiveTarget Quorvel::live_target() {
  LiveTarget t;
  {
    // Only the copy is made under the lock; the checks below read parameters and run without it.
    std::lock_guard<std::mutex> lock(state_lock);
    t = {live_layer_, live_kind_, live_index_};
  }
  const LiveTarget none;
  if (t.kind == 0 || t.layer < 1 || t.layer > layer_count() || t.index < 0) return none;
  const int e = effect_of(t.layer, now());
  if (e < 0) return none;
  const qvsound::LayerSound sound = sound_of(t.layer, e);
  // Moves and reactions are counted apart, since an index is only valid within its own kind.
  const size_t count = t.kind == 'm' ? sound.moves.size() : sound.reactions.size();
  return static_cast<size_t>(t.index) < count ? t : none;
}

}  // namespace qvofx
