// The plug-in's effect tables, generated at build time from the engine's
// embedded effects spec (engine/plugin/spec/effects.json) by gen_tables.cpp:
// the effects the plug-in offers with their controls, folds, groups, looks
// and motion card sets; the shared slot controls every layer carries and the
// containers (folds and groups) that hold them; the blend modes and the
// "Appears in" ranges.
//
// Everything is static, read-only and never freed. Values of every kind
// travel as doubles: a number as itself, a choice as its option index, a
// check as 0 or 1, a colour as the integer 0xRRGGBB.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvspec {

enum Kind : int32_t { kNumber = 0, kChoice = 1, kCheck = 2, kColour = 3, kText = 4 };

struct Option {
  const char* value;  // the engine's value
  const char* label;
};

// Holds while the control named `key` has one of `values` (JSON literals:
// a quoted option value, true, false or a decimal number).
struct Condition {
  const char* key;
  const char* const* values;
  uint64_t valueCount;
};

struct Control {
  const char* key;
  int32_t kind;
  const char* label;
  const char* hint;
  double displayMin, displayMax;
  double min, max;
  double step;  // 0: none
  int32_t digits;
  const Option* options;
  uint64_t optionCount;
  const Condition* conditions;
  uint64_t conditionCount;
  const char* const* gates;  // controls that must be non-zero for this one to show
  int32_t gateCount;
  int32_t fold;   // -1: pinned at the top of the layer
  int32_t group;  // -1: directly in the fold
  double defaultValue;
  const char* defaultText;  // text controls
};

struct Fold {
  const char* label;
  int32_t container;  // fold number: 0..7 ordinary, 20 Displace, 21 Dither motion, 22 Field motion
};

struct Group {
  const char* label;
  int32_t fold;  // index into the effect's folds
};

struct Look {
  const char* id;  // "house" for look 0
  const char* label;
  const double* values;     // one per control
  const char* const* texts; // one per control; null but for text controls
};

struct Card {
  const char* id;
  const int32_t* controls;
  const double* values;
  const char* const* texts;
  const uint8_t* match;
  int32_t itemCount;
};

struct CardSet {
  int32_t control;  // the choice control that picks a card
  const Card* cards;
  int32_t cardCount;
  uint8_t keepsChoice;  // 1: the chooser is not matched back from the values
};

struct Effect {
  const char* key;
  const char* label;
  const Control* controls;
  uint64_t controlCount;
  const Fold* folds;
  uint64_t foldCount;
  const Group* groups;
  uint64_t groupCount;
  const Look* looks;
  uint64_t lookCount;
  const int32_t* slot;  // per control: its row of the slot table
  const int32_t* gsub;  // per group: its sub number inside its fold's container
  const char* family;
  const CardSet* cards;
  uint64_t cardSetCount;
};

struct SlotRow {
  const char* id;  // "s" + row
  int32_t kind;
  int32_t container;
};

struct Container {
  const char* name;  // "P", "F<fold>", "F<fold>S<sub>"
  int32_t fold;      // -1: the layer's own group
  int32_t sub;       // -1: a fold itself
};

struct Blend {
  const char* key;
  const char* label;
};
using Appears = Blend;

// An effect another plug-in of the bundle offers: its key, its label and
// the plug-in's name.
struct Elsewhere {
  const char* key;
  const char* label;
  const char* plugin;
};

// One plug-in build's tables.
struct Tables {
  const Effect* effects;
  size_t effectCount;
  const SlotRow* slots;
  size_t slotCount;
  const Container* containers;
  size_t containerCount;
  const Blend* blend;
  size_t blendCount;
  const Appears* appears;
  size_t appearsCount;
  const Elsewhere* elsewhere;  // effects this build leaves to another plug-in
  size_t elsewhereCount;
};

// The Layers and single-effect plug-ins' tables.
const Tables& layer_tables();
// The Spark Field plug-in's tables: its one effect, a slot per control, and
// the single-effect plug-in's effects as the ones it leaves elsewhere.
const Tables& spark_field_tables();

}  // namespace qvspec
