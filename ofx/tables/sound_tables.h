// The sound controls' tables: the signals, areas, animations, marks, modes
// and curves a quick move or reaction picks from (id for the engine, label
// for the menu), the beat tables, the "Start from" starters, the reaction
// presets, the number ranges and the per-signal defaults. A row's position
// is what the hold text stores and what the menu's value is. Constant data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvsound {

struct IdRow {
  const char* id;
  const char* label;
};

struct BeatRow {
  double beats;
  const char* label;
};

// A quick move as rows of the tables: area, signal, animation, mark, low %, high %.
struct MoveRow {
  int32_t area, sig, field, mark;
  double low, high;
};

struct Preset {
  const char* name;
  int32_t mode;   // row of kModes
  int32_t curve;  // row of kCurves
  double attack_ms, release_ms, gate_pct;
};

// A numeric sound parameter's range, increment and default.
struct Range {
  double min, max, step, def;
};

struct SignalDefaults {
  double move_high_pct;
  double attack_ms, release_ms;
  int32_t mode;     // row of kModes
  MoveRow add_move; // the move "Add move" makes for the signal
};

struct Starter {
  const char* label;
  const MoveRow* moves;
  size_t moveCount;
};

extern const IdRow kSigs[5];
extern const IdRow kAreas[7];
extern const IdRow kFields[8];
extern const IdRow kMarks[4];
extern const IdRow kModes[8];
extern const IdRow kCurves[4];
extern const BeatRow kQuantize[4];
extern const BeatRow kRates[5];
extern const Starter kStarters[5];
extern const Preset kPresets[4];
extern const SignalDefaults kSignalDefaults[5];  // by row of kSigs

inline constexpr Range kMoveLength{50, 600, 10, 180};
inline constexpr Range kDrive{0.4, 2.4, 0.02, 1};
inline constexpr Range kAmount{0, 200, 1, 100};
inline constexpr Range kMoveLow{0, 200, 1, 0};
inline constexpr Range kMoveHigh{0, 200, 1, 100};
inline constexpr Range kLowPct{0, 100, 1, 0};
inline constexpr Range kHighPct{0, 100, 1, 100};
inline constexpr Range kAttack{0, 600, 1, 30};
inline constexpr Range kRelease{20, 1800, 10, 260};
inline constexpr Range kGatePct{0, 80, 1, 10};
inline constexpr Range kBounce{0, 1, 0.01, 0};
inline constexpr Range kSteps{2, 8, 1, 4};
inline constexpr Range kTrigger{0.3, 0.9, 0.01, 0.6};

}  // namespace qvsound
