// Stem levels and drum hits: turns the separated stems of a song, chunk by
// chunk, into its voice record — 10 ms level envelopes of the voice and the
// bass with their reference levels, and the kick and snare hits of the drums.
//
// Overlapping chunks are cross-faded with a triangular weight. Arithmetic is
// in f64 unless a value is stored as f32; filter and onset maths use the
// browser-exact functions, and the record's values are rounded as the
// browser's toFixed does, so the record matches the web studio's. One
// `VoiceLevels` per run on one thread; nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sound/voice/voice.h"

namespace qvvoice {

// Chunks at the song's own rate.
struct ChunkPlan {
  std::uint64_t segment = 1;  // frames per chunk
  std::uint64_t step = 1;     // frames between chunk starts
  std::uint64_t count = 1;    // number of chunks
};

// A stem of one chunk: index 0 is the chunk's first sample.
struct StemView {
  std::span<const float> left;
  std::span<const float> right;
};

class VoiceLevels {
 public:
  // Borrows `left` and `right` (equal lengths: the analysed window) until
  // `finish`.
  VoiceLevels(std::span<const float> left, std::span<const float> right, double rate);

  // Chunk `index` of `plan`, in order, each once. A stem shorter than its
  // chunk reads as not-a-number past its end.
  void add_stems(std::uint64_t index, const ChunkPlan& plan, const StemView& vocals, const std::optional<StemView>& bass,
                 const std::optional<StemView>& drums);

  qvsound::Voice finish() &&;

 private:
  std::span<const float> left_, right_;
  std::size_t total_ = 0;
  double rate_ = 0, hop_ = 0, half_window_ = 0;
  std::size_t frames_ = 0;
  std::vector<double> voice_sum_, voice_weight_;
  std::vector<float> mix_rms_;
  std::vector<double> bass_sum_, bass_weight_;  // empty until a chunk brings bass
  double drum_step_ = 1;
  std::size_t drum_frames_ = 0;
  std::vector<double> drum_sub_, drum_low_, drum_mid_, drum_high_, drum_weight_;  // empty until drums
};

// JavaScript's Number(x.toFixed(decimals)).
double round_fixed(double x, int decimals);
// floor(x) + 1 when the fraction is at least 0.5, else floor(x); non-finite
// values unchanged.
double round_half_up(double x);

// The value at min(n - 1, floor(fraction x n)) of the values as f32 in IEEE
// total order; 0 for no values.
double percentile(std::span<const double> values, double fraction);
double percentile(std::span<const float> values, double fraction);

// (full, leak) of the rounded voice levels against the song's levels.
std::pair<double, double> voice_scale(std::span<const double> levels, std::span<const float> mix_rms);

std::vector<float> norm_by_percentiles(std::span<const float> v, double fraction);
std::vector<float> onset_curve(std::span<const float> x, double dt);

struct PickRule {
  std::span<const float> score;
  std::span<const float> share;
  double min_share = 0;
  double min_gap_seconds = 0;
  std::span<const float> rival;
  double rival_factor = 0;
  std::span<const float> extra;  // empty: no extra rule
  double extra_factor = 0;
  double threshold = 0;  // the score threshold e
};

std::vector<qvsound::DrumHit> pick_hits(std::span<const float> q, const PickRule& rule, double dt);

// Kick and snare hits from the four band levels (one value per `dt` frame)
// and the song's 95th-percentile level.
qvsound::DrumHits extract_separated_drum_hits(std::span<const float> sub, std::span<const float> low,
                                              std::span<const float> mid, std::span<const float> high, double dt,
                                              double mix_level);

}  // namespace qvvoice
