/*
 * Turns the channels of a song into one value per 10 ms frame for each filtered band, plus the
 * level and peak of the raw samples. Config clamps the user's settings and turns them into filter
 * chains; filter_file cuts the song into pieces and runs every chain over them in parallel tasks.
 * Those tasks write mean squares into separate frames of shared arrays sized beforehand. A second
 * pass then smooths each band along the whole song and takes the root, so it has to come after all
 * pieces are filtered.
 */
#include "sound/filters/filters.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/parallel.h"
#include "sound/filters/rate_check.h"
#include "sound/jsmath/exact_float.h"
#include "sound/jsmath/script.h"

namespace qvsound::detector {

namespace {

using webaudio::Chain;
using webaudio::FilterKind;

// Butterworth pair of a fourth-order edge.
constexpr double EDGE_Q1 = 0.5411961;
constexpr double EDGE_Q2 = 1.306563;

// Moving-average length, in frames, of each band's smoothing.
constexpr std::array<std::size_t, BAND_COUNT> SMOOTH_FRAMES{5, 3, 2, 2, 5, 5, 5};

// At 24000 Hz these give a hop of 240 samples, pieces of 800 frames or 192000 samples, and a
// run-in of 50 frames or 12000 samples.
constexpr double HOP_SECONDS = 0.01;
constexpr double PIECE_SECONDS = 8.0;
constexpr double WARM_SECONDS = 0.5;

// The upper bound is applied first, so `lo` wins if the bounds ever cross.
double clamp(double v, double lo, double hi) { return js::max(lo, js::min(hi, v)); }

// Two second-order sections at each edge, which makes both slopes fourth order.
Chain range(double lo, double hi) {
  return {{lo, EDGE_Q1, FilterKind::Highpass},
          {lo, EDGE_Q2, FilterKind::Highpass},
          {hi, EDGE_Q1, FilterKind::Lowpass},
          {hi, EDGE_Q2, FilterKind::Lowpass}};
}

// Replaces a series of mean squares by the root of its trailing average
// over `frames` values, the first ones averaged with the zeros the window
// starts with.
void smooth(std::vector<float>& band, std::size_t frames) {
  // A ring of the last `frames` values, with `sum` updated by the value entering less the one
  // leaving. With 2 frames, the values 4, 0, 0 give means 2, 2, 0 and outputs 1.414, 1.414, 0.
  // `frames` must not be 0.
  std::vector<double> window(frames, 0.0);
  double sum = 0.0;
  std::size_t slot = 0;
  const double length = static_cast<double>(frames);
  for (float& value : band) {
    const double v = value;
    // The grouping fixes the rounding; adding v to sum first could give other bits.
    sum = (v - window[slot]) + sum;
    window[slot] = v;
    const double m = sum / length;
    // Tested apart because NaN > 0 is false and would come out as silence. Once NaN is in `sum` it
    // stays, so the rest of the band is NaN too.
    if (std::isnan(m)) {
      value = std::numeric_limits<float>::quiet_NaN();
    } else {
      // Rounding can leave the running sum slightly below zero after loud frames have left the
      // window, and the root of that would be NaN.
      value = m > 0.0 ? static_cast<float>(std::sqrt(m)) : 0.0f;
    }
    slot = (slot + 1) % frames;
  }
}

// Rounds up, so a short last frame counts: 500 samples at hop 240 make 3 frames.
std::size_t frame_count(std::size_t begin, std::size_t end, std::size_t hop) {
  return (end - begin) / hop + ((end - begin) % hop != 0 ? 1 : 0);
}

}  // namespace

Config Config::from_settings(const Settings& s) {
  Config c;
  c.kick_low = clamp(s.kick_low, 20.0, 200.0);
  // Keeps the band at least 10 Hz wide: low 150 with high 100 gives 160. As kick_low is at most
  // 200, the lower limit never passes 400.
  c.kick_high = js::max(c.kick_low + 10.0, js::min(s.kick_high, 400.0));
  c.body_low = 100.0;
  c.body_high = 250.0;
  c.snare_center = clamp(s.snare_center, 700.0, 2500.0);
  c.snare_q = 3.0;
  c.kick_sensitivity = clamp(s.kick_sensitivity, 0.0, 1.0);
  c.snare_sensitivity = clamp(s.snare_sensitivity, 0.0, 1.0);
  c.voice_sensitivity = clamp(s.voice_sensitivity, 0.0, 1.0);
  c.hit_gap_ms = 180.0;
  c.release_ms = clamp(s.release_ms, 50.0, 600.0);
  c.snare_separation = clamp(s.snare_separation, 0.0, 1.0);
  c.voice_instrument_rejection = clamp(s.voice_instrument_rejection, 0.0, 1.0);
  return c;
}

// The position in this array is the band's index everywhere: Features::bands and SMOOTH_FRAMES use
// the same order, so reordering one means reordering all.
std::array<Chain, BAND_COUNT> Config::bands() const {
  return {range(kick_low, kick_high),
          range(body_low, body_high),
          Chain{{snare_center, snare_q, FilterKind::Bandpass}},
          range(3000.0, 6000.0),
          range(40.0, 140.0),
          range(60.0, 180.0),
          range(80.0, 220.0)};
}

// Bad input is turned down before anything is allocated. With `arrival` given, the channels
// already have their full length while tasks wait for the samples they read. A task whose wait
// returns false leaves its frames at the zeros they were filled with.
qv::Result<Features> filter_file(std::span<const std::vector<float>> channels, const Config& config, double rate,
                                 unsigned workers, const qv::Arrival* arrival) {
  using webaudio::detail::number_text;
  QV_TRY(webaudio::detail::check_rate(rate));
  if (channels.empty()) return qv::make_error(qv::ErrorKind::invalid, "no channels to filter (0 channels)");
  const std::size_t length = channels[0].size();
  for (std::size_t c = 1; c < channels.size(); ++c) {
    if (channels[c].size() != length) {
      return qv::make_error(qv::ErrorKind::invalid, "channel lengths differ (channel 0 holds " +
                                                        std::to_string(length) + " samples, channel " +
                                                        std::to_string(c) + " holds " +
                                                        std::to_string(channels[c].size()) + ")");
    }
  }

  const std::size_t hop = js::to_index(js::round(HOP_SECONDS * rate));
  if (hop == 0) {
    // Would never advance through the song.
    return qv::make_error(qv::ErrorKind::invalid,
                          "frame hop (0 samples at " + number_text(rate) + " Hz) is below 1");
  }
  // Taken from the rounded hop and not from HOP_SECONDS, so frame times match the samples really
  // covered.
  const double frame_seconds = static_cast<double>(hop) / rate;
  const std::size_t piece_frames = js::to_index(js::round(PIECE_SECONDS / frame_seconds));
  const std::size_t warm_frames = js::to_index(js::round(WARM_SECONDS / frame_seconds));
  // Both are whole multiples of hop, so each piece starts on a frame boundary and start / hop is
  // its exact frame index. A piece of 0 frames would keep the cutting loop below from advancing.
  std::size_t piece_samples = 0;
  std::size_t warm_samples = 0;
  if (piece_frames == 0 || __builtin_mul_overflow(piece_frames, hop, &piece_samples) ||
      __builtin_mul_overflow(warm_frames, hop, &warm_samples)) {
    return qv::make_error(qv::ErrorKind::invalid,
                          "sample rate (" + number_text(rate) + " Hz) is too high to cut into pieces");
  }

  jsmath::ExactFloatScope exact;
  const std::size_t nc = channels.size();
  const std::size_t frames = frame_count(0, length, hop);

  Features out;
  for (auto& band : out.bands) band.assign(frames, 0.0f);
  out.peak.assign(frames, 0.0f);
  out.rms.assign(frames, 0.0f);
  out.frame_seconds = frame_seconds;
  out.duration_seconds = static_cast<double>(length) / rate;

  const auto chains = config.bands();
  std::array<std::vector<webaudio::Coefficients>, BAND_COUNT> stages;
  for (std::size_t k = 0; k < BAND_COUNT; ++k) {
    for (const auto& spec : chains[k]) stages[k].push_back(webaudio::coefficients(spec));
  }

  // The pieces are filtered independently (each with its own run-in), so
  // every piece and chain is a task of its own, writing only its frames.
  struct Piece {
    std::size_t start, end;
  };
  std::vector<Piece> pieces;
  for (std::size_t start = 0; start < length;) {
    // Comparing what is left, rather than start + piece_samples, cannot overflow. 400000 samples
    // at 24000 Hz are cut at 192000 and 384000.
    const std::size_t end = length - start <= piece_samples ? length : start + piece_samples;
    pieces.push_back({start, end});
    start = end;
  }

  // Level and peak of the raw samples in one piece.
  const auto measure = [&](const Piece& pc) {
    for (std::size_t f = pc.start, i = pc.start / hop; f < pc.end; ++i) {
      const std::size_t m = pc.end - f <= hop ? pc.end : f + hop;
      double sum = 0.0;
      float peak = 0.0f;
      bool nan = false;
      for (const auto& channel : channels) {
        for (std::size_t p = f; p < m; ++p) {
          const double x = channel[p];
          sum = sum + x * x;
          const float a = std::fabs(channel[p]);
          // A NaN never compares greater, so without the flag the peak would skip it unseen.
          if (std::isnan(a)) nan = true;
          else if (a > peak) peak = a;
        }
      }
      const double n = static_cast<double>(m - f) * static_cast<double>(nc);
      out.rms[i] = static_cast<float>(std::sqrt(sum / n));
      out.peak[i] = nan ? std::numeric_limits<float>::quiet_NaN() : peak;
      f = m;
    }
  };

  // Mean square of every chain's output, the run-in filtered but not measured.
  // The pieces are filtered independently (each with its own run-in); a task
  // is one chain over a group of pieces, whose channels run side by side in
  // the chain's lanes a block of whole frames at a time. Each frame adds up
  // its channels in order, as one channel after the other would. One more
  // task per group measures its pieces' level and peak. The tasks go in the
  // song's order, so that they can follow samples still arriving.
  constexpr std::size_t lanes = webaudio::LaneChain::lanes;
  // Enough pieces to fill the four lanes: 4 for mono, 2 for stereo, 1 from three channels up. With
  // more than four channels a piece takes several batches.
  const std::size_t per_group = std::max<std::size_t>(1, lanes / nc);
  const std::size_t groups = (pieces.size() + per_group - 1) / per_group;
  const std::size_t block_frames = std::max<std::size_t>(1, 4096 / hop);
  constexpr std::size_t group_tasks = BAND_COUNT + 1;
  qv::parallel_for(groups * group_tasks, workers, [&](std::size_t task) {
    // The floating-point environment belongs to a thread, so the scope opened by the caller does
    // not reach the workers.
    const jsmath::ExactFloatScope task_exact;
    const std::size_t k = task % group_tasks;
    const std::size_t p0 = (task / group_tasks) * per_group;
    const std::size_t p1 = std::min(pieces.size(), p0 + per_group);
    // Pieces are in song order, so waiting for the end of the group's last one covers them all.
    if (arrival != nullptr && !arrival->wait(pieces[p1 - 1].end)) return;
    if (k == BAND_COUNT) {
      for (std::size_t p = p0; p < p1; ++p) measure(pieces[p]);
      return;
    }
    std::vector<std::vector<double>> sums(p1 - p0);
    for (std::size_t p = p0; p < p1; ++p) sums[p - p0].assign(frame_count(pieces[p].start, pieces[p].end, hop), 0.0);
    struct Lane {
      std::size_t piece, channel, run_in, measured, length;  // measured, length: from run_in
    };
    std::vector<Lane> signals;
    for (std::size_t p = p0; p < p1; ++p) {
      // The piece starting at 192000 is filtered from 180000, which lets the filters settle before
      // its first measured sample. The first piece has nothing before it and starts at 0.
      const std::size_t run_in = pieces[p].start >= warm_samples ? pieces[p].start - warm_samples : 0;
      for (std::size_t c = 0; c < nc; ++c) {
        signals.push_back({p, c, run_in, pieces[p].start - run_in, pieces[p].end - run_in});
      }
    }
    std::vector<float> block(block_frames * hop * lanes);
    for (std::size_t first = 0; first < signals.size(); first += lanes) {
      const std::size_t used = std::min(lanes, signals.size() - first);
      const Lane* lane = signals.data() + first;
      std::size_t longest = 0;
      for (std::size_t l = 0; l < used; ++l) longest = std::max(longest, lane[l].length);
      // New for every batch, as the next signals must start from zero state.
      webaudio::LaneChain chain(stages[k]);
      for (std::size_t j0 = 0; j0 < longest; j0 += block_frames * hop) {
        const std::size_t count = std::min(block_frames * hop, longest - j0);
        for (std::size_t l = 0; l < lanes; ++l) {
          const float* src = l < used ? channels[lane[l].channel].data() + lane[l].run_in : nullptr;
          // Signals in a batch differ in length, so a lane that has ended is padded with zeros.
          // The length test also keeps the unsigned subtraction from wrapping.
          const std::size_t have = l < used && lane[l].length > j0 ? std::min(count, lane[l].length - j0) : 0;
          for (std::size_t i = 0; i < have; ++i) block[i * lanes + l] = src[j0 + i];
          for (std::size_t i = have; i < count; ++i) block[i * lanes + l] = 0.0f;
        }
        chain.run(std::span<float>(block.data(), count * lanes));
        for (std::size_t l = 0; l < used; ++l) {
          // Frames start at measured + a multiple of hop, and so do blocks.
          const std::size_t from = std::max(j0, lane[l].measured);
          // While a lane is still in its run-in, or has already ended, `from` is not below `to`
          // and nothing is added.
          const std::size_t to = std::min(j0 + count, lane[l].length);
          std::vector<double>& own = sums[lane[l].piece - p0];
          for (std::size_t f = from; f < to;) {
            const std::size_t m = to - f <= hop ? to : f + hop;
            double& t = own[(f - lane[l].measured) / hop];
            // Continues from the stored sum because the piece's earlier channels have already
            // added to this frame.
            double acc = t;
            for (std::size_t q = f; q < m; ++q) {
              const double y = block[(q - j0) * lanes + l];
              acc = acc + y * y;
            }
            t = acc;
            f = m;
          }
        }
      }
    }
    for (std::size_t p = p0; p < p1; ++p) {
      const std::size_t first_frame = pieces[p].start / hop;
      std::size_t local = 0;
      for (std::size_t f = pieces[p].start; f < pieces[p].end; ++local) {
        const std::size_t m = pieces[p].end - f <= hop ? pieces[p].end : f + hop;
        const double n = static_cast<double>(m - f) * static_cast<double>(nc);
        // Still a mean square; smooth takes the root later. No lock is needed, since no other task
        // writes this band's frames for this piece.
        out.bands[k][first_frame + local] = static_cast<float>(sums[p - p0][local] / n);
        f = m;
      }
    }
  });

  // The smoothing window reaches back across piece borders, so this cannot be done inside the
  // tasks above.
  qv::parallel_for(BAND_COUNT, workers, [&](std::size_t k) {
    const jsmath::ExactFloatScope task_exact;
    smooth(out.bands[k], SMOOTH_FRAMES[k]);
  });
  return out;
}

// Lists the set bits among the lowest four as digits, lowest first: 0b0101 gives "02". Higher bits
// are ignored and 0 gives an empty string.
std::string band_list(std::uint8_t mask) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    if ((mask >> i) & 1) text.push_back(static_cast<char>('0' + i));
  }
  return text;
}

}  // namespace qvsound::detector
