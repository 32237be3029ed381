#include "sound/analysis/analysis.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#ifdef __linux__
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "base/parallel.h"
#include "sound/decode/decode.h"
#include "sound/detect/detect.h"
#include "sound/filters/resample.h"
#include "sound/jsmath/exact_float.h"
#include "sound/onsets/onset_evidence.h"
#include "sound/jsmath/script.h"
#include "sound/voicefx/voice_envelope.h"

namespace qvsound {
namespace {

constexpr double analysis_rate = webaudio::ANALYSIS_RATE;

// Some samples at a usable rate.
bool holds_audio(std::size_t samples, double rate) { return samples > 0 && std::isfinite(rate) && rate > 0.0; }

// Channels of `samples` each at `rate`.
qv::Result<void> check_audio(std::size_t samples, double rate) {
  if (!holds_audio(samples, rate)) return qv::make_error(qv::ErrorKind::invalid, "Expected decoded audio.");
  if (static_cast<double>(samples) / rate > max_song_seconds) {
    return qv::make_error(qv::ErrorKind::invalid, std::string(song_too_long_message));
  }
  return {};
}

// The same of channels, which must also be of one length.
qv::Result<void> check_audio(std::span<const std::vector<float>> channels, double rate) {
  const std::size_t samples = channels.empty() ? 0 : channels[0].size();
  if (holds_audio(samples, rate) && !std::all_of(channels.begin(), channels.end(), [&](const std::vector<float>& ch) {
        return ch.size() == samples;
      })) {
    return qv::make_error(qv::ErrorKind::invalid, "Audio channel lengths must match.");
  }
  return check_audio(samples, rate);
}

// Every settings-independent feature of the song at 24 kHz. The band
// chains, the separation (with the voice measures that read it), the
// spectral rise and the noise bursts read only the samples, so they run at
// once, each spreading its frames over `workers`. With `arrival` the
// samples are still being written, and each stage reads them as they come;
// if they never all come, the result is not to be used.
qv::Result<Prepared> prepare_at_24k(std::span<const std::vector<float>> channels, Settings settings,
                                    std::optional<unsigned> threads, unsigned workers,
                                    const qv::Arrival* arrival = nullptr,
                                    const std::function<void()>& stage_done = {}) {
  const detector::Config config = detector::Config::from_settings(settings);
  Prepared p;
  std::optional<qv::Error> filter_error, hpss_error, voice_error;
  const auto stage = [&](std::size_t which) {
    const jsmath::ExactFloatScope exact;
    switch (which) {
      case 0: {
        qv::Result<detector::Features> features =
            detector::filter_file(channels, config, analysis_rate, workers, arrival);
        if (!features) {
          filter_error = features.error().context("filtering the song into bands");
        } else {
          p.features = std::move(features).value();
        }
        break;
      }
      case 1: {
        // The voice measures' 8 kHz copy and its spectra do not need the
        // separation: they are made while the separation runs, the spectra
        // on the guess that a two-channel song stays stereo in it.
        std::optional<qv::Result<Hpss>> hpss;
        std::vector<std::vector<float>> low;
        voice::VoiceSpectra spectra;
        qv::parallel_for(2, workers, [&](std::size_t part) {
          const jsmath::ExactFloatScope part_exact;
          if (part == 0) {
            // The separation's gain follows the loudness of the whole song.
            if (arrival == nullptr || arrival->wait(channels[0].size())) {
              hpss = hpss::compute_hpss(channels, hpss::HpssOptions{}, analysis_rate, threads, workers);
            }
          } else {
            low = voice::downsampled(channels, analysis_rate, workers, arrival);
            if (arrival == nullptr || !arrival->given_up()) {
              spectra = voice::voice_spectra(low, channels.size() >= 2, workers);
            }
          }
        });
        if (!hpss) break;  // the song never arrived whole
        if (!*hpss) {
          hpss_error = hpss->error().context("separating harmonic and percussive parts");
          break;
        }
        p.hpss = std::move(*hpss).value();
        qv::Result<VoiceFeatures> voice =
            voice::extract_voice_features(channels, low, std::move(spectra), p.hpss, analysis_rate, workers);
        if (!voice) {
          voice_error = voice.error().context("measuring the voice");
        } else {
          p.voice = std::move(voice).value();
        }
        break;
      }
      case 2: p.spectral = spectral_rise(channels, analysis_rate, workers, arrival); break;
      default: p.bursts = noise_bursts(channels, analysis_rate, workers, arrival); break;
    }
    if (stage_done) stage_done();
  };
  qv::parallel_for(4, workers, stage);
  if (filter_error) return *filter_error;
  if (hpss_error) return *hpss_error;
  if (voice_error) return *voice_error;
  p.settings = settings;
  return p;
}

qv::Result<std::vector<float>> to_24k(std::span<const float> samples, double rate) {
  qv::Result<std::vector<float>> out = webaudio::resample_to_24k(samples, rate);
  if (!out) return out.error().context("resampling to 24 kHz");
  return out;
}

// The stages follow the decoding, which gives them their samples: a stage
// thread woken by new samples waits for its turn instead of taking the
// decoding thread's place, and yields to it while both want a core (the
// threads it starts inherit this). Without it the decoding, the stages'
// one source, runs at a fraction of its speed among their threads.
void batch_thread() {
#ifdef __linux__
  sched_param none{};
  sched_setscheduler(0, SCHED_BATCH, &none);  // 0: the calling thread; best effort
  const auto thread = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, thread);
  if (errno == 0) setpriority(PRIO_PROCESS, thread, std::min(nice + 10, 19));  // best effort
#endif
}

// What the caller sees of a preparation, on its own thread: the share done
// (never less than before) and whether it is to stop.
class Watch {
 public:
  explicit Watch(const PrepareWatch& w) : w_(w) {}
  bool cancelled() const { return w_.cancel != nullptr && w_.cancel->load(); }
  void reach(double share) {
    if (!w_.progress || !(share >= last_ + 0.01 || (share == 1.0 && last_ < 1.0))) return;
    last_ = share;
    w_.progress(share);
  }

 private:
  const PrepareWatch& w_;
  double last_ = 0.0;
};

// Thrown by the feed to end a decoding the caller cancelled.
struct Cancelled : std::exception {
  const char* what() const noexcept override { return "cancelled"; }
};

qv::Error cancelled_error() { return qv::make_error(qv::ErrorKind::invalid, std::string(prepare_cancelled_message)); }

// The share of the progress the decoding stands for; the four stages share the rest.
constexpr double decoding_share = 0.6;
constexpr double stage_share = (1.0 - decoding_share) / 4.0;

// The song at 24 kHz as it decodes: the studio track (a mono song's one
// channel twice), each channel resampled block by block. When the file
// states its length the channels are made that long at once, so that the
// stages can read them while they fill; a song that ends up another length
// gives up the arrival and is set right in `finish`.
class Feed final : public SongSink {
 public:
  qv::Arrival arrival;

  explicit Feed(Watch& watch) : watch_(watch) {}

  // Called on the decoding thread once the channels exist at their full
  // length, before any sample is in.
  std::function<void()> on_sized;

  void begin(std::uint32_t rate, std::size_t channels, std::uint64_t expected) override {
    rate_ = static_cast<double>(rate);
    kept_ = std::min<std::size_t>(channels, 2);
    resampler_.emplace(rate_, kept_);
    blocks_.assign(kept_, {});
    expected_ = expected;
    if (expected > 0 && kept_ > 0) {
      sized_ = true;
      const std::size_t n = webaudio::StreamResampler::output_count(static_cast<std::size_t>(expected), rate_);
      for (std::vector<float>& c : out_) c.assign(n, 0.0f);
      if (on_sized) on_sized();
    }
  }

  void take(std::span<const std::span<const float>> channels) override {
    if (watch_.cancelled()) throw Cancelled();  // ends the decoding
    const jsmath::ExactFloatScope exact;
    for (std::vector<float>& b : blocks_) b.clear();
    resampler_->take(channels.first(kept_), blocks_);
    put();
    if (expected_ > 0 && !channels.empty()) {
      taken_ += channels[0].size();
      watch_.reach(decoding_share * static_cast<double>(std::min(taken_, expected_)) / static_cast<double>(expected_));
    }
  }

  // After the last block: the last outputs, and whether the channels are
  // the length they were made (always so when they were not made early).
  bool finish() {
    const jsmath::ExactFloatScope exact;
    if (!resampler_) return true;  // never begun: the decoding failed
    for (std::vector<float>& b : blocks_) b.clear();
    resampler_->finish(blocks_);
    put();
    if (!sized_) return true;
    if (written_ != out_[0].size()) {
      arrival.give_up();
      return false;
    }
    arrival.advance(written_);
    return true;
  }

  // The decoding failed: no more samples come.
  void abandon() { arrival.give_up(); }

  // The channels as they ended; only once the readers are done.
  std::vector<std::vector<float>>& channels() {
    if (sized_ && written_ != out_[0].size()) {
      for (std::size_t c = 0; c < out_.size(); ++c) {
        out_[c].resize(std::min(written_, out_[c].size()));
        out_[c].insert(out_[c].end(), extra_[c].begin(), extra_[c].end());
        std::vector<float>().swap(extra_[c]);
      }
      written_ = out_[0].size();
    }
    return out_;
  }

  std::vector<std::vector<float>>& early_channels() { return out_; }

 private:
  // Appends the new outputs of every channel (a mono song's to both).
  void put() {
    if (kept_ == 0) return;
    const std::size_t count = blocks_[0].size();
    for (std::size_t c = 0; c < out_.size(); ++c) {
      const std::vector<float>& from = blocks_[std::min(c, blocks_.size() - 1)];
      if (!sized_) {
        out_[c].insert(out_[c].end(), from.begin(), from.end());
        continue;
      }
      const std::size_t fit = written_ < out_[c].size() ? std::min(count, out_[c].size() - written_) : 0;
      if (fit > 0) std::memcpy(out_[c].data() + written_, from.data(), fit * sizeof(float));
      extra_[c].insert(extra_[c].end(), from.begin() + static_cast<std::ptrdiff_t>(fit), from.end());
    }
    written_ += count;
    if (!sized_) return;
    if (written_ > out_[0].size()) {
      arrival.give_up();  // longer than the file said
    } else if (written_ >= told_ + advance_step || written_ == out_[0].size()) {
      arrival.advance(written_);
      told_ = written_;
    }
  }

  static constexpr std::size_t advance_step = 8192;
  Watch& watch_;
  std::uint64_t expected_ = 0, taken_ = 0;  // input samples per channel
  double rate_ = 0.0;
  bool sized_ = false;
  std::size_t kept_ = 0;
  std::optional<webaudio::StreamResampler> resampler_;
  std::vector<std::vector<float>> blocks_;
  std::vector<std::vector<float>> out_ = std::vector<std::vector<float>>(2);
  std::vector<std::vector<float>> extra_ = std::vector<std::vector<float>>(2);
  std::size_t written_ = 0, told_ = 0;
};

}  // namespace

qv::Result<PreparedSong> prepare_song(const SongSource& source, const nlohmann::json& settings,
                                      std::optional<unsigned> threads, unsigned workers,
                                      const PrepareWatch& watching) {
  const Settings s = Settings::from_json(settings);
  Watch watch(watching);
  Feed feed(watch);
  std::optional<qv::Result<Prepared>> early;
  std::exception_ptr early_fault;
  std::thread stages;
  // The stages' thread tells the caller's of every stage done and of its end.
  std::mutex told_mutex;
  std::condition_variable told;
  std::size_t stages_done = 0;
  bool stages_over = false;
  const auto tell = [&](bool over) {
    std::lock_guard lock(told_mutex);
    if (over) {
      stages_over = true;
    } else {
      ++stages_done;
    }
    told.notify_all();
  };
  if (workers > 1) {
    feed.on_sized = [&] {
      try {
        stages = std::thread([&] {
          batch_thread();
          try {
            early = prepare_at_24k(feed.early_channels(), s, threads, workers, &feed.arrival, [&] { tell(false); });
          } catch (...) {
            early_fault = std::current_exception();
          }
          tell(true);
        });
      } catch (const std::system_error&) {
        // No thread to spare: the stages run after the decoding.
      }
    };
  }
  // The stages read the feed: they end before it goes, whatever happens here.
  struct Join {
    Feed& feed;
    std::thread& stages;
    ~Join() {
      if (stages.joinable()) {
        feed.abandon();
        stages.join();
      }
    }
  } join{feed, stages};

  qv::Result<SongLength> decoded = source(feed);
  if (watch.cancelled()) return cancelled_error();  // the join gives up the feed
  if (!decoded) {
    feed.abandon();
    return decoded.error();
  }
  const bool whole = feed.finish();
  if (stages.joinable()) {
    // The stages' progress while they finish on the samples, all in by now;
    // the caller is told outside the lock. It stays short of the end, which
    // comes once the preparation is kept (it may yet be made again here).
    std::size_t done = 0;
    bool over = false;
    for (;;) {
      watch.reach(decoding_share + stage_share * static_cast<double>(std::min<std::size_t>(done, 3)));
      if (over) break;
      std::unique_lock lock(told_mutex);
      told.wait(lock, [&] { return stages_over || stages_done != done; });
      done = stages_done;
      over = stages_over;
    }
    stages.join();
  }
  if (early_fault) std::rethrow_exception(early_fault);
  if (watch.cancelled()) return cancelled_error();

  // The checks prepare makes of the decoded song.
  if (decoded->channels == 0) return qv::make_error(qv::ErrorKind::invalid, "the song holds no sound");
  QV_TRY(check_audio(static_cast<std::size_t>(decoded->samples), static_cast<double>(decoded->sample_rate)));
  qv::Result<Prepared> prepared = early && whole ? std::move(*early) : prepare_at_24k(feed.channels(), s, threads, workers);
  if (!prepared) return prepared.error();
  watch.reach(1.0);
  return PreparedSong{std::move(prepared).value(), *decoded};
}

qv::Result<PreparedSong> prepare_file(const std::string& path, std::optional<std::string_view> extension,
                                      const nlohmann::json& settings, std::optional<unsigned> threads,
                                      unsigned workers) {
  return prepare_song([&](SongSink& sink) { return decode_file_into(path, extension, sink); }, settings, threads,
                      workers);
}

qv::Result<Prepared> prepare(std::span<const std::vector<float>> channels, const nlohmann::json& settings,
                             double rate, std::optional<unsigned> threads, unsigned workers) {
  QV_TRY(check_audio(channels, rate));
  const Settings s = Settings::from_json(settings);
  if (rate == analysis_rate) return prepare_at_24k(channels, s, threads, workers);  // read in place: a copy would be identical
  std::vector<std::vector<float>> resampled(channels.size());
  std::vector<std::optional<qv::Error>> errors(channels.size());
  qv::parallel_for(channels.size(), workers, [&](std::size_t c) {
    const jsmath::ExactFloatScope exact;
    qv::Result<std::vector<float>> r = to_24k(channels[c], rate);
    if (!r) {
      errors[c] = r.error();
    } else {
      resampled[c] = std::move(r).value();
    }
  });
  for (const auto& e : errors)
    if (e) return *e;
  return prepare_at_24k(resampled, s, threads, workers);
}

qv::Result<Prepared> prepare(std::vector<std::vector<float>>&& channels, const nlohmann::json& settings,
                             double rate, std::optional<unsigned> threads, unsigned workers) {
  QV_TRY(check_audio(channels, rate));
  const Settings s = Settings::from_json(settings);
  if (rate != analysis_rate) {
    // Each channel in place: no second copy of the song is made while the
    // source channels are held. Only a song below 24 kHz needs new buffers;
    // its channels go one after the other so that only one is made at a time.
    std::vector<std::optional<qv::Error>> errors(channels.size());
    qv::parallel_for(channels.size(), rate > analysis_rate ? workers : 1u, [&](std::size_t c) {
      const jsmath::ExactFloatScope exact;
      qv::Result<void> r = webaudio::resample_to_24k_in_place(channels[c], rate);
      if (!r) errors[c] = r.error().context("resampling to 24 kHz");
    });
    for (const auto& e : errors)
      if (e) return *e;
  }
  return prepare_at_24k(channels, s, threads, workers);
}

Settings Prepared::settings_at(double release_ms) const {
  nlohmann::json j = settings.to_json();
  if (std::isfinite(release_ms)) {
    j["release"] = release_ms;
  } else {
    j["release"] = nullptr;
  }
  return Settings::from_json(j);
}

qv::Result<Lanes> compute_lanes(const detector::Features& features, const Detected& detected,
                                std::span<const float> voice_envelope, const VoiceFeatures& voice, unsigned workers) {
  const std::size_t frames = detected.bass.size();
  if (frames > features.rms.size()) {
    return qv::make_error(qv::ErrorKind::internal, "bass lane (" + std::to_string(frames) +
                                                       " frames) is longer than the rms series (" +
                                                       std::to_string(features.rms.size()) + ")");
  }
  const std::vector<double> sorted = js::sorted(std::span<const float>(features.rms));
  const std::size_t count = sorted.size();
  const std::size_t qi = js::to_index(std::floor(static_cast<double>(count) * 0.95));
  double q = qi < count ? sorted[qi] : 0.0;
  q = js::or_zero(q);
  const double reference = std::max(q, 1e-4);

  Lanes lanes;
  for (std::vector<float>& v : lanes.values) v.assign(frames, 0.0f);
  const std::size_t voice_len = voice_envelope.size();
  // Every frame on its own: pieces of them on the workers.
  constexpr std::size_t piece = 2048;
  qv::parallel_for((frames + piece - 1) / piece, workers, [&](std::size_t part) {
    const jsmath::ExactFloatScope exact;
    for (std::size_t k = part * piece; k < std::min(frames, (part + 1) * piece); ++k) {
      const double t = static_cast<double>(k) * features.frame_seconds;
      const SignalSample s = sample_signals(detected, t);
      lanes.values[0][k] = static_cast<float>(js::min(1.0, static_cast<double>(features.rms[k]) / reference));
      lanes.values[1][k] = static_cast<float>(s.level);
      lanes.values[2][k] = static_cast<float>(s.kick);
      lanes.values[3][k] = static_cast<float>(s.snare);
      float vocal = 0.0f;
      if (voice_len > 0 && std::isfinite(t) && !(t < 0.0) && t < voice.duration) {
        const double p = t / voice.step;
        const std::size_t j = js::to_index(std::floor(p));
        const double a = voice_envelope[std::min(j, voice_len - 1)];
        const double b = voice_envelope[j >= voice_len - 1 ? voice_len - 1 : j + 1];
        vocal = static_cast<float>((b - a) * (p - std::floor(p)) + a);
      }
      lanes.values[4][k] = vocal;
    }
  });
  return lanes;
}

std::vector<Event> compute_events(const Detected& detected) {
  std::vector<Event> events;
  events.reserve(detected.kicks.size() + detected.snares.size());
  for (std::size_t k = 0; k < detected.kicks.size(); ++k) {
    events.push_back({"kick-" + std::to_string(k), "kick", detected.kicks[k].time, detected.kicks[k].strength});
  }
  for (std::size_t k = 0; k < detected.snares.size(); ++k) {
    events.push_back(
        {"snare-" + std::to_string(k), "snare", detected.snares[k].time, detected.snares[k].strength});
  }
  // Stable: equal times keep kicks before snares and each list's order.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
  return events;
}

qv::Result<Finished> Prepared::finish(const Settings& s, unsigned workers) const {
  const detector::Config config = detector::Config::from_settings(s);
  // The detection and the voice envelope read only the prepared features: at once.
  std::optional<qv::Result<Detected>> detected;
  Finished out;
  qv::parallel_for(2, workers, [&](std::size_t part) {
    const jsmath::ExactFloatScope exact;
    if (part == 0) {
      detected = detect_features(features, spectral, bursts, &hpss, config, workers);
    } else {
      out.voice_envelope = voice::voice_envelope(voice, config.voice_sensitivity, config.release_ms,
                                                 config.voice_instrument_rejection);
    }
  });
  if (!*detected) return detected->error().context("detecting kicks and snares");
  out.detected = std::move(*detected).value();
  qv::Result<Lanes> lanes = compute_lanes(features, out.detected, out.voice_envelope, voice, workers);
  if (!lanes) return lanes.error();
  out.lanes = std::move(lanes).value();
  out.events = compute_events(out.detected);

  DocumentParts parts;
  for (std::size_t i = 0; i < lane_count; ++i) parts.lanes[i] = out.lanes.values[i];
  parts.events = out.events;
  parts.kick_candidates = out.detected.kick_candidates;
  parts.snare_candidates = out.detected.snare_candidates;
  parts.frame_seconds = features.frame_seconds;
  parts.duration_seconds = features.duration_seconds;
  parts.settings = s;
  out.document = analysis_document(parts);
  return out;
}

qv::Result<nlohmann::json> Prepared::timeline_at(double release_ms, unsigned workers) const {
  qv::Result<Finished> done = finish(settings_at(release_ms), workers);
  if (!done) return done.error();
  return std::move(done.value().document);
}

}  // namespace qvsound
