/*
 * Holds what sets the plug-in builds apart and answers lookups on their effect tables. Each build
 * is a function-local static, constructed on first use; the lookups that need reverse indexes call
 * derive, which fills them once for all threads. The short functions after them compose parameter
 * names from a layer or row number, and code that fetches a parameter must use the same spelling.
 */
#include "plugin/build.h"

#include <algorithm>
#include <cstring>

#ifndef QV_OFX_PREFIX
// Can be set by the compiler's options; id() puts it before each build's suffix, as in
// "app.quorvel.single".
#define QV_OFX_PREFIX "app.quorvel"
#endif

namespace qvofx {

// The log prefix is read from texts_, not from the moved argument, which relies on texts_ being
// declared before log_. The tables are kept by reference and must outlive the build.
Build::Build(BuildTexts texts, const qvspec::Tables& tables)
    : texts_(std::move(texts)), tables_(tables), log_(texts_.log_prefix) {}

std::string Build::id() const { return std::string(QV_OFX_PREFIX) + texts_.suffix; }

int Build::effect_index(const std::string& key) const {
  for (int e = 0; e < effect_count(); ++e) {
    if (key == effect(e).key) return e;
  }
  return -1;
}

// Const because it only fills mutable caches. If it throws, call_once lets the next caller run it
// again, so every container is reset at the start; dials_ in particular is appended to and would
// otherwise gain extra rows.
void Build::derive() const {
  std::call_once(derived_, [this] {
    const size_t slots = tables_.slotCount;
    slot_controls_.assign(tables_.effectCount, std::vector<int32_t>(slots, -1));
    affects_.assign(tables_.effectCount, {});
    in_card_.assign(tables_.effectCount, {});
    dials_.clear();
    for (size_t e = 0; e < tables_.effectCount; ++e) {
      const qvspec::Effect& fx = tables_.effects[e];
      auto index_of = [&](const char* key) -> int {
        for (uint64_t i = 0; i < fx.controlCount; ++i) {
          if (std::strcmp(fx.controls[i].key, key) == 0) return static_cast<int>(i);
        }
        return -1;
      };
      for (uint64_t i = 0; i < fx.controlCount; ++i) {
        // Turns the control-to-slot table round; slots the effect does not use stay -1, and if two
        // controls name one slot the later one holds it.
        if (fx.slot[i] >= 0 && static_cast<size_t>(fx.slot[i]) < slots) slot_controls_[e][fx.slot[i]] = static_cast<int32_t>(i);
      }
      dials_.push_back(qvsound::make_dials(fx));
      affects_[e].assign(fx.controlCount, false);
      in_card_[e].assign(fx.controlCount, false);
      for (uint64_t i = 0; i < fx.controlCount; ++i) {
        const qvspec::Control& c = fx.controls[i];
        for (uint64_t k = 0; k < c.conditionCount; ++k) {
          int j = index_of(c.conditions[k].key);
          // The mark goes on control j, the one being tested, not on the control whose visibility
          // depends on it. Keys that name no control of this effect are ignored.
          if (j >= 0) affects_[e][j] = true;
        }
        for (int32_t g = 0; g < c.gateCount; ++g) {
          int j = index_of(c.gates[g]);
          if (j >= 0) affects_[e][j] = true;
        }
      }
      for (uint64_t s = 0; s < fx.cardSetCount; ++s) {
        const qvspec::CardSet& set = fx.cards[s];
        // Follows the rules of Quorvel::show_cards: sets that keep their choice are skipped, and
        // only items with the match flag can change which card is shown.
        if (set.keepsChoice) continue;
        if (set.control >= 0 && static_cast<uint64_t>(set.control) < fx.controlCount) in_card_[e][set.control] = true;
        for (int32_t k = 0; k < set.cardCount; ++k) {
          const qvspec::Card& card = set.cards[k];
          for (int32_t it = 0; it < card.itemCount; ++it) {
            int32_t c = card.controls[it];
            if (card.match[it] && c >= 0 && static_cast<uint64_t>(c) < fx.controlCount) in_card_[e][c] = true;
          }
        }
      }
    }
  });
}

// The effect must be a row of the table, as it is not checked here. The array has slotCount
// entries and stays valid for the build's life, since the tables are filled once.
const int32_t* Build::slot_controls(int effect) const {
  derive();
  return slot_controls_[effect].data();
}

bool Build::control_affects_visibility(int effect, int control) const {
  derive();
  if (effect < 0 || effect >= effect_count()) return false;
  if (control < 0 || static_cast<size_t>(control) >= affects_[effect].size()) return false;
  return affects_[effect][control];
}

bool Build::control_in_card(int effect, int control) const {
  derive();
  if (effect < 0 || effect >= effect_count()) return false;
  if (control < 0 || static_cast<size_t>(control) >= in_card_[effect].size()) return false;
  return in_card_[effect][control];
}

int Build::dial_count() const {
  int most = 1;
  for (int e = 0; e < effect_count(); ++e) {
    int n = 0;
    for (uint64_t i = 0; i < effect(e).controlCount; ++i) {
      int k = effect(e).controls[i].kind;
      if (k == qvspec::kNumber || k == qvspec::kCheck) ++n;
    }
    most = std::max(most, n);
  }
  return most;
}

const qvsound::Dials& Build::dials_of(int effect) const {
  // Static because the function returns a reference, which must outlive the call when the row is
  // out of range.
  static const qvsound::Dials kNone;
  derive();
  if (effect < 0 || effect >= effect_count()) return kNone;
  return dials_[effect];
}

int Build::container_row(int fold, int sub) const {
  for (size_t j = 0; j < tables_.containerCount; ++j) {
    if (tables_.containers[j].fold == fold && tables_.containers[j].sub == sub) return static_cast<int>(j);
  }
  return -1;
}

// For example L(2, "look") gives "L2_look".
std::string L(int n, const std::string& name) { return "L" + std::to_string(n) + "_" + name; }

std::string slot_id(const Build& b, int n, int k) { return L(n, b.tables().slots[k].id); }

std::string cont_id(const Build& b, int n, int j) {
  // Row 0 is the layer's own group and has a fixed name; the other rows take theirs from the
  // table.
  return j == 0 ? L(n, "group") : L(n, b.tables().containers[j].name);
}

std::string snd_id(int n, const std::string& name) { return L(n, "snd" + name); }
std::string mv_id(int i, const std::string& field) { return "sndM" + std::to_string(i) + field; }
std::string rx_id(int i, const std::string& field) { return "sndR" + std::to_string(i) + field; }

Build& layers_build() {
  static Build b(BuildTexts{"Quorvel Layers", ".quorvel",
                            std::string("Quorvel's effects as the Quorvel studio makes them. Up to ") + "four" +
                                " layers, each with its Looks.",
                            "", 4, "Effects", "Adds a layer of effects on top. Up to four."},
                 qvspec::layer_tables());
  return b;
}

Build& spark_field_build() {
  // Build::spark_field() recognises this build by the address of its tables, so another build
  // given the same tables would count as Spark Field too.
  static Build b(BuildTexts{"Quorvel Spark Field", ".sparkfield",
                            std::string("Spark Field") + " as the Quorvel studio makes it, with its Looks.",
                            "Quorvel Spark Field: ", 1, "Spark Field", "Adds a layer of effects on top. Up to one."},
                 qvspec::spark_field_tables());
  return b;
}

// Uses the same tables as the Layers build but one layer, so effect rows and slots agree between
// the two; the suffix keeps their identifiers apart.
Build& single_build() {
  static Build b(BuildTexts{"Quorvel", ".single", "Choose one effect. Use Quorvel Layers to combine up to four.", "",
                            1, "Effects", "Adds a layer of effects on top. Up to one."},
                 qvspec::layer_tables());
  return b;
}

}  // namespace qvofx
