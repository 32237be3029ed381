/*
 * Fills constant tables whose rows refer to one another by position. A move names its area,
 * signal, animation and mark by row number, a preset names its mode and curve the same way, and a
 * signal's defaults sit at that signal's row in kSigs. Inserting or reordering rows changes what
 * those numbers select without any compile error, so the rows that use them must be adjusted in
 * the same change.
 */
#include "tables/sound_tables.h"

namespace qvsound {

const IdRow kSigs[5] = {{"kick", "Kick"}, {"snare", "Snare"}, {"voice", "Voice"}, {"bass", "Bass"}, {"mix", "Full mix"}};

const IdRow kAreas[7] = {{"highlights", "Highlights"}, {"midtones", "Midtones"}, {"shadows", "Shadows"},
                         {"vivid", "Vivid"},           {"warm", "Warm"},         {"edges", "Edges"},
                         {"whole", "Whole picture"}};

const IdRow kFields[8] = {{"ripple", "Ripple"}, {"sonar", "Sonar"}, {"sweep", "Sweep"},   {"spiral", "Spiral"},
                          {"drops", "Drops"},   {"flow", "Flow"},   {"marble", "Marble"}, {"contour", "Contour"}};

const IdRow kMarks[4] = {{"lift", "Lift"}, {"swell", "Swell"}, {"shift", "Shift"}, {"cut", "Cut"}};

const IdRow kModes[8] = {{"follow", "Follow"}, {"punch", "Punch"}, {"spring", "Spring"}, {"drift", "Drift"},
                         {"step", "Step"},     {"jump", "Jump"},   {"toggle", "Toggle"}, {"cycle", "Cycle"}};

const IdRow kCurves[4] = {{"soft", "Soft"}, {"linear", "Linear"}, {"punch", "Punch"}, {"detail", "Detail"}};

const BeatRow kQuantize[4] = {{0, "Free"}, {1, "Beat"}, {2, "2 beats"}, {4, "Bar"}};

const BeatRow kRates[5] = {{1, "1 beat"}, {2, "2 beats"}, {4, "1 bar"}, {8, "2 bars"}, {16, "4 bars"}};

namespace {
// Rows: areas highlights 0, midtones 1, vivid 3, whole 6; signals kick 0,
// snare 1, voice 2, bass 3, mix 4; fields ripple 0, sonar 1, sweep 2, flow 5,
// marble 6; marks lift 0, swell 1, shift 2.
constexpr MoveRow kKickMove{0, 0, 0, 1, 0, 120};
constexpr MoveRow kSnareMove{1, 1, 2, 0, 0, 80};
constexpr MoveRow kVoiceMove{6, 2, 5, 2, 0, 45};
constexpr MoveRow kAllThree[] = {kKickMove, kSnareMove, kVoiceMove};
// Same numbers as kKickMove except the area: row 6, the whole picture, in place of row 0,
// highlights.
constexpr MoveRow kWholeKick[] = {{6, 0, 0, 1, 0, 120}};
constexpr MoveRow kWholeSnare[] = {{6, 1, 2, 0, 0, 80}};
constexpr MoveRow kWholeVoice[] = {{6, 2, 5, 2, 0, 45}};
}  // namespace

// The last number is the length of the array beside it and is kept in step by hand. The first row
// has a null array, so its count of 0 must be honoured before moves is read.
const Starter kStarters[5] = {{"Choose", nullptr, 0},
                              {"All three", kAllThree, 3},
                              {"Kick", kWholeKick, 1},
                              {"Snare", kWholeSnare, 1},
                              {"Voice", kWholeVoice, 1}};

const Preset kPresets[4] = {{"Balanced", 0, 0, 70, 620, 5},
                            {"Vocal", 2, 0, 45, 780, 4},
                            {"Percussive", 1, 2, 0, 360, 4},
                            {"Ambient", 3, 0, 300, 1800, 4}};

// The high % of a row's move repeats the row's first number, 120 and 120 for kick, so the two
// change together.
const SignalDefaults kSignalDefaults[5] = {
    {120, 0, 240, 0, kKickMove},
    {80, 5, 380, 0, kSnareMove},
    {45, 0, 260, 0, kVoiceMove},
    {100, 30, 260, 2, {6, 3, 6, 0, 0, 100}},
    {100, 30, 260, 2, {3, 4, 1, 1, 0, 100}},
};

}  // namespace qvsound
