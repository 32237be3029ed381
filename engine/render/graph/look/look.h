// Look grading and finishing around one step's effect.
//
// `LookRuntime` holds, per step of a stack, the programs that apply the
// step's look: `source` grades the effect's input before it draws (from the
// step's "lookSource" settings), `finish` adds glow, paper and grain to its
// output afterwards (from "lookFinish"). Both record into the caller's frame
// and never submit; the tables and hashes the runtime keeps across frames
// count as drawn once that frame is submitted. Programs and those tables are built
// on first use and kept until the runtime is dropped (the engine makes a new
// one with each GPU context); the pictures returned belong to the caller.
//
// One runtime belongs to one step of one engine and is used by the thread
// recording that engine's frame. Bad settings fall back to defaults; only a
// failed block write fails, with its message.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/frame_graph.h"

namespace qv::look {

// The grade values read from "lookSource" (defaults 0, 0, 1, 1, 0).
struct Grade {
  double brightness = 0;  // percent
  double contrast = 0;    // percent
  double gamma = 1;
  double saturation = 1;  // factor
  double hue = 0;         // degrees
  bool neutral() const { return brightness == 0 && contrast == 0 && gamma == 1 && saturation == 1 && hue == 0; }
};

// The grade of a step's resolved parameters: a grade key driven by a
// parameter named in "controls" (present and not null) takes that
// parameter's value, else the key's own; non-finite numbers give defaults.
Grade read_grade(const nlohmann::json& look_source, const nlohmann::json& params);

// "#rrggbb" (exactly seven characters) as display-space channels in [0, 1];
// anything else is black.
std::array<double, 3> rgb(const nlohmann::json* value);

// The "lookFinish" settings as numbers.
struct FinishSettings {
  double glow = 0;
  double glow_size_px = 8;  // at pixel scale 1, at least 0.5
  double noise = 0;
  double noise_size_px = 1;
  double paper = 0;
  std::array<double, 3> background{};  // display space
};
FinishSettings read_finish(const nlohmann::json& look_finish);

// Halo size of the general glow path: half the output, rounded up, at
// least 1 x 1.
Size general_halo_size(Size output);
// Halo size of the profile glow path: the output size for "matrix" and for
// a "gridGlyph" output whose smaller side is at most 31 pixels, else half
// the output rounded up.
Size profile_halo_size(Size output, std::string_view effect_id);

// Gaussian weights of taps -12 ... 12 (entries 0 ... 24, 25 ... 27 zero).
std::array<float, 28> pair_weights(double sigma);

// A grade an effect works out where it reads its input (lookGradeRead.wgsl)
// instead of reading a graded copy of the whole picture.
struct GradeOnRead {
  Target table;  // lookSourcePrep's table when `mixed`, else the per-channel one
  bool mixed = false;  // look_graded_mixed, else look_graded_channels
  // Records the graded copy of the input into the frame that `source` drew
  // into, for a drawing that reads it everywhere; valid while that frame and
  // the graded_target given to source are.
  std::function<Target()> picture;
};

// How an effect's program grades the colours it reads.
enum class ReadGrade : size_t { none, channels, mixed };

inline ReadGrade grade_of(const GradeOnRead* grade) {
  return !grade ? ReadGrade::none : grade->mixed ? ReadGrade::mixed : ReadGrade::channels;
}

// The label suffix of a program grading as `grade`.
inline std::string_view grade_suffix(ReadGrade grade) {
  constexpr std::string_view suffix[] = {"", ".graded.channels", ".graded.mixed"};
  return suffix[static_cast<size_t>(grade)];
}

// A bundle importing lookGradeRead.wgsl with its look_graded_read set to
// grade as `grade` says (unchanged for none); faults where it has no flag
// to set.
std::string graded_text(std::string_view wgsl, ReadGrade grade);

// An effect node that can take its step's grade on read.
class GradeReader {
 public:
  virtual ~GradeReader() = default;
  // The grade of the next `apply_typed`, or nothing: its input is then
  // graded already (or needs no grade).
  void use_grade_on_read(std::optional<GradeOnRead> grade) { grade_ = std::move(grade); }

 protected:
  // This step's grade while the engine draws it, or null.
  const GradeOnRead* grade_on_read() const { return grade_ ? &*grade_ : nullptr; }

 private:
  std::optional<GradeOnRead> grade_;
};

struct Prepared {
  std::vector<std::pair<std::string, nlohmann::json>> neutral;  // set into the step's parameters
  std::optional<Target> graded;  // "look source": the effect's input instead of the step's
  std::optional<Target> layout;  // the capsule cloud's layout source
  std::optional<GradeOnRead> on_read;  // instead of `graded`, when the caller asked for it
};

class LookRuntime {
 public:
  // Pictures of `table_from_pixels` pixels or more read a grade that treats
  // each channel alone from a table of every binary16 value, and the
  // encode, decode and tone runs of one that mixes channels (the same bytes,
  // far fewer grade steps); smaller ones compute it per pixel.
  static constexpr uint64_t default_table_from_pixels = uint64_t{1} << 18;
  // The general glow path blurs both halos' horizontal passes in one pass,
  // each sample taken once, where `share_from_taps` or more of the wide
  // halo's taps meet the tight one's (a step of its walk costs about a third
  // more than a single pass's tap: at 1080p it loses with 9 met, breaks even
  // near 13 and wins with 25); the bytes are the same. None meet where the
  // steps come near f32's largest value (see shared_taps).
  static constexpr size_t default_share_from_taps = 13;
  explicit LookRuntime(const Gpu& gpu, uint64_t table_from_pixels = default_table_from_pixels,
                       size_t share_from_taps = default_share_from_taps);

  // `on_read`: the caller's effect may take a grade read from the tables
  // (`Prepared::on_read`) instead of a graded copy of the input.
  // `graded_target`, when set, gives the graded copy its target, the one
  // `on_read`'s picture records included.
  Result<Prepared> source(Gpu& gpu, Frame& frame, const Target& input, const nlohmann::json& params,
                          std::string_view effect_id, bool on_read = false,
                          const std::function<Target(Size)>& graded_target = {});

  // Nothing when the output stays as it is; else the finished picture.
  // `glow_input` is the effect's own glow source, when it offers one.
  // `spare`, a picture of this frame nothing reads after the effect (the
  // step's graded input), may become the finished picture.
  Result<std::optional<Target>> finish(Gpu& gpu, Frame& frame, const Target& output, const nlohmann::json& params,
                                       double pixel_scale, std::string_view effect_id, const Target* glow_input,
                                       bool restore, std::optional<Target> spare = std::nullopt);

  // Whether `finish` with these arguments draws a finished picture.
  bool finishes(const nlohmann::json& params, bool restore) const;

  // The single-direction blur programs made so far.
  size_t blur_count() const;
  size_t blur_pair_count() const { return blur_pairs_.size(); }

 private:
  // A table a graded copy reads; the per-channel one's texels also as a
  // buffer, two binary16 values a word (copied in the frame that draws them).
  struct GradeTable {
    Target table;
    wgpu::Buffer words;  // empty for the mixing one
  };

  Result<void> ensure_every_half(Gpu& gpu);
  // The per-channel grade of every binary16 value, kept while the grade stays.
  Result<GradeTable> channel_table(Gpu& gpu, Frame& frame, const blocks::LookSource& block);
  // Saturation or hue: the encode, decode and tone runs from a kept table,
  // the frame's constants in its row 257 (drawn each frame); the channel mix
  // is per pixel.
  Result<GradeTable> mixed_table(Gpu& gpu, Frame& frame, const blocks::LookSource& block);
  // The graded copy of `input` read from one of those tables (the
  // per-channel one from its words).
  Target graded_picture(Gpu& gpu, Frame& frame, const Target& input, const GradeTable& table, bool per_channel,
                        const std::function<Target(Size)>& make_target = {});
  // The finish's paper fibre and grain hash per pixel, drawn again when the
  // size, pixel scale or grain size changes, or paper joins or leaves grain.
  Result<void> ensure_finish_hashes(Gpu& gpu, Frame& frame, const blocks::LookFinish& block);
  // The glow's halo-sized intermediate `i`, kept across frames while its
  // size stays (each is drawn whole before it is read in the frame).
  Target halo_target(Gpu& gpu, size_t i, Size size);

  wgpu::Sampler sampler_;
  // The general path's single-direction blur passes, by these indices.
  static constexpr size_t wide_across = 0, wide_down = 1, tight_across = 2, tight_down = 3;
  std::array<std::optional<Effect>, 4> blurs_;
  std::optional<Effect> blur_shared_;  // both halos' first passes
  std::vector<Effect> blur_pairs_;
  std::optional<Effect> source_;
  std::optional<Effect> source_channel_table_;  // the same grade into a one-channel table
  std::optional<Effect> source_table_;
  std::optional<Effect> source_prep_;
  std::optional<Effect> source_mixed_;
  std::optional<Target> every_half_;                        // texel i: the binary16 value of bits i
  std::optional<GradeTable> graded_table_;                  // the per-channel grade of every binary16 value
  std::optional<std::array<float, 5>> graded_table_grade_;  // the grade it holds, once drawn
  std::optional<Target> grade_ends_;                        // lookSourcePrep's table
  std::optional<std::array<float, 3>> grade_runs_tone_;     // the tone its counts hold, once the table is drawn
  uint64_t table_from_pixels_;
  size_t share_from_taps_;
  std::optional<Effect> halo_prefilter_;
  std::optional<Effect> finish_;
  // [0] paper alone, [1] paper and grain, [2] grain alone.
  std::array<std::optional<Effect>, 3> finish_hashes_programs_;
  std::optional<Target> finish_hashes_;
  std::optional<std::array<float, 2>> finish_hashes_key_;  // pixel scale and grain size it was drawn for
  std::optional<Effect> blur_finish_;
  std::optional<Effect> layout_source_;
  std::array<std::optional<Target>, 4> halo_targets_;
};

}  // namespace qv::look
