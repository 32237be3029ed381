// Whole-song analysis of a generated three-minute drum loop with bass and a
// voice: seconds of work per minute of audio, and the process's peak memory.
// BM_SongAnalysis runs the song job's road (read the compressed file,
// decode, prepare, finish) in a process of its own per run, on one worker
// and on all hardware threads, and reports its real-time factor by wall and
// by CPU time and the process's peak memory. `--checksums [song.m4a]` prints
// the documents' checksums instead, to compare two builds; `--song-file
// song.m4a` writes the song that row reads.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/child_run.h"
#include "sound/analysis/analysis.h"
#include "sound/analysis/song_fixtures.h"
#include "sound/decode/decode.h"
#include "sound/detect/detect.h"
#include "sound/filters/resample.h"


namespace {

// The drum loop of 124 beats a minute with bass, and a voice from one minute in.
qvsound::test::SongSpec three_minute_song() {
  qvsound::test::SongSpec spec;
  spec.seconds = 180.0;
  spec.bpm = 124.0;
  spec.bass = true;
  spec.voice = true;
  spec.voice_start = 60.0;
  return spec;
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

void BM_AnalyseThreeMinuteSong(benchmark::State& state) {
  const qvsound::test::SongSpec spec = three_minute_song();
  qvsound::test::Song song = qvsound::test::make_song(spec);
  if (!song.error.empty()) {
    state.SkipWithError(song.error.c_str());
    return;
  }
  const double minutes = spec.seconds / 60.0;
  const double song_mib = static_cast<double>(song.channels.size() * song.channels[0].size() * sizeof(float)) /
                          (1024.0 * 1024.0);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    qv::Result<qvsound::Prepared> prepared =
        qvsound::prepare(std::span<const std::vector<float>>(song.channels), nlohmann::json::object(), song.rate);
    if (!prepared.ok()) {
      state.SkipWithError(prepared.message().c_str());
      return;
    }
    qv::Result<nlohmann::json> document = prepared->timeline_at(180.0);
    benchmark::DoNotOptimize(document);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["s_per_audio_min"] = seconds / static_cast<double>(state.iterations()) / minutes;
  state.counters["peak_rss_MiB"] = peak_rss_mib();
  state.counters["song_MiB"] = song_mib;
}
BENCHMARK(BM_AnalyseThreeMinuteSong)->Unit(benchmark::kSecond)->Iterations(1);

// The same song stage by stage on one worker and on all hardware threads
// (argument 0), with the whole
// analysis's real-time factor (audio seconds per second of work) and each
// stage's seconds. Inside the analysis the four stages run at once, the
// voice measures after the separation.
void BM_AnalysisStages(benchmark::State& state) {
  const qvsound::test::SongSpec spec = three_minute_song();
  qvsound::test::Song song = qvsound::test::make_song(spec);
  if (!song.error.empty()) {
    state.SkipWithError(song.error.c_str());
    return;
  }
  using clock = std::chrono::steady_clock;
  auto since = [](clock::time_point t) { return std::chrono::duration<double>(clock::now() - t).count(); };
  const qvsound::Settings settings;
  const qvsound::detector::Config config = qvsound::detector::Config::from_settings(settings);
  const unsigned workers = state.range(0) == 0 ? qv::default_workers() : static_cast<unsigned>(state.range(0));
  double resample_s = 0, filter_s = 0, hpss_s = 0, spectral_s = 0, bursts_s = 0, voice_s = 0, finish_s = 0,
         whole_s = 0;
  for (auto _ : state) {
    auto t = clock::now();
    std::vector<std::vector<float>> at24;
    for (const auto& ch : song.channels) at24.push_back(*qvsound::webaudio::resample_to_24k(ch, song.rate));
    resample_s += since(t);
    const std::span<const std::vector<float>> channels(at24);
    t = clock::now();
    auto features = qvsound::detector::filter_file(channels, config, 24000.0, workers);
    filter_s += since(t);
    t = clock::now();
    auto hpss = qvsound::hpss::compute_hpss(channels, qvsound::hpss::HpssOptions{}, 24000.0,
                                            qvsound::hpss::hardware_threads(), workers);
    hpss_s += since(t);
    t = clock::now();
    auto spectral = qvsound::spectral_rise(channels, 24000.0, workers);
    spectral_s += since(t);
    t = clock::now();
    auto bursts = qvsound::noise_bursts(channels, 24000.0, workers);
    bursts_s += since(t);
    t = clock::now();
    auto voice = qvsound::voice::extract_voice_features(channels, &*hpss, 24000.0, workers);
    voice_s += since(t);
    benchmark::DoNotOptimize(voice);
    t = clock::now();
    auto prepared = qvsound::prepare(std::span<const std::vector<float>>(song.channels), nlohmann::json::object(),
                                     song.rate, qvsound::hpss::hardware_threads(), workers);
    const double prepare_s = since(t);
    t = clock::now();
    auto document = prepared->timeline_at(180.0, workers);
    finish_s += since(t);
    whole_s += prepare_s + since(t);
    benchmark::DoNotOptimize(document);
    benchmark::DoNotOptimize(features);
    benchmark::DoNotOptimize(spectral);
    benchmark::DoNotOptimize(bursts);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["realtime_x"] = spec.seconds / (whole_s / n);
  state.counters["whole_s"] = whole_s / n;
  state.counters["resample_s"] = resample_s / n;
  state.counters["filter_s"] = filter_s / n;
  state.counters["hpss_s"] = hpss_s / n;
  state.counters["spectral_s"] = spectral_s / n;
  state.counters["bursts_s"] = bursts_s / n;
  state.counters["voice_s"] = voice_s / n;
  state.counters["finish_s"] = finish_s / n;
  state.counters["workers"] = workers;
}
BENCHMARK(BM_AnalysisStages)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);

void BM_RefinishAtNewRelease(benchmark::State& state) {
  qvsound::test::SongSpec spec;
  spec.seconds = 180.0;
  spec.bass = true;
  qvsound::test::Song song = qvsound::test::make_song(spec);
  if (!song.error.empty()) {
    state.SkipWithError(song.error.c_str());
    return;
  }
  qv::Result<qvsound::Prepared> prepared =
      qvsound::prepare(std::span<const std::vector<float>>(song.channels), nlohmann::json::object(), song.rate);
  if (!prepared.ok()) {
    state.SkipWithError(prepared.message().c_str());
    return;
  }
  double release = 50.0;
  for (auto _ : state) {
    qv::Result<nlohmann::json> document = prepared->timeline_at(release);
    benchmark::DoNotOptimize(document);
    release = release >= 600.0 ? 50.0 : release + 50.0;
  }
}
BENCHMARK(BM_RefinishAtNewRelease)->Unit(benchmark::kMillisecond);

namespace fs = std::filesystem;

const double song_seconds = three_minute_song().seconds;

// Encodes a song at `path` with ffmpeg's `codec` options (AAC at 192 kb/s
// by default), its raw samples beside it for a moment; `mono` keeps only
// its first channel. Returns an error text, empty on success.
std::string encode_song(const qvsound::test::SongSpec& spec, const fs::path& path,
                        const std::string& codec = "-c:a aac -b:a 192k", bool mono = false) {
  qvsound::test::Song song = qvsound::test::make_song(spec);
  if (!song.error.empty()) return song.error;
  if (mono) song.channels.resize(1);
  fs::path raw = path;
  raw += ".f32";
  {
    std::ofstream out(raw, std::ios::binary);
    for (std::size_t k = 0; k < song.channels[0].size(); ++k)
      for (const auto& ch : song.channels) out.write(reinterpret_cast<const char*>(&ch[k]), sizeof(float));
  }
  const std::string cmd = "ffmpeg -loglevel error -y -f f32le -ar " + std::to_string(static_cast<long>(song.rate)) +
                          " -ac " + std::to_string(song.channels.size()) + " -i " + raw.string() + " " + codec +
                          " " + path.string();
  const bool made = std::system(cmd.c_str()) == 0 && fs::exists(path);
  fs::remove(raw);
  return made ? "" : "ffmpeg could not encode the song";
}

// The three-minute song as an AAC file in a folder of this run's own.
struct SongFile {
  fs::path folder, path;
  std::string error;
  SongFile() {
    std::string name = (fs::temp_directory_path() / "qv-analysis-bench-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
      error = "no temporary folder";
      return;
    }
    folder = name;
    path = folder / "song.m4a";
    error = encode_song(three_minute_song(), path);
  }
  ~SongFile() {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }
};

std::string self_path;

// The song job's road in this process (prepare_file, then the document at
// the default release): prints the wall seconds and the peak
// memory, and writes the document to `document` when given.
int analyse_file(const char* file, unsigned workers, const char* document_path) {
  const auto start = std::chrono::steady_clock::now();
  qv::Result<qvsound::PreparedSong> prepared =
      qvsound::prepare_file(file, "m4a", nlohmann::json::object(), qvsound::hpss::hardware_threads(), workers);
  if (!prepared) return 1;
  qv::Result<nlohmann::json> document = prepared->prepared.timeline_at(180.0, workers);
  if (!document) return 1;
  if (document_path != nullptr) std::ofstream(document_path) << document->dump();
  std::printf("%.6f %.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              qv::own_peak_mib());
  return 0;
}

// FNV-1a of the document text.
std::uint64_t text_hash(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;
  for (const unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

void print_documents(const std::string& what, const qv::Result<qvsound::Prepared>& prepared) {
  for (const double release : {50.0, 180.0, 600.0}) {
    std::string text = "error";
    if (prepared) {
      const qv::Result<nlohmann::json> document = prepared->timeline_at(release);
      if (document) text = document->dump();
    }
    std::printf("%s release=%g bytes=%zu fnv=%016llx\n", what.c_str(), release, text.size(),
                static_cast<unsigned long long>(text_hash(text)));
  }
}

// The documents of one song file at every worker count, decoded and
// prepared at once, after those of decode then prepare on one worker.
bool print_file(const std::string& what, const std::string& file, std::span<const unsigned> workers) {
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string extension = fs::path(file).extension().string().substr(1);
  qv::Result<qvsound::Decoded> decoded = qvsound::decode(std::move(bytes), extension);
  if (!decoded) return false;
  const double rate = static_cast<double>(decoded->sample_rate);
  print_documents(what + ", decoded then prepared, 1 worker",
                  qvsound::prepare(std::move(*decoded).studio_track(), nlohmann::json::object(), rate, 4u, 1));
  for (const unsigned w : workers) {
    qv::Result<qvsound::PreparedSong> song = qvsound::prepare_file(file, extension, nlohmann::json::object(), 4u, w);
    print_documents(what + ", decoded and prepared at once, " + std::to_string(w) + " workers",
                    song ? qv::Result<qvsound::Prepared>(std::move(song->prepared)) : song.error());
  }
  return true;
}

// The documents' checksums for the tests' kinds of song (in memory, and as
// AAC, mono AAC and WAV files) and, when given, the song file, at several
// worker counts: two builds that analyse alike print the same lines, and
// every line of one song and release shows the same checksum.
int print_checksums(const char* file) {
  const qvsound::test::SongSpec specs[] = {
      {12.0, 120, false, false}, {12.0, 100, true, true},  {12.0, 140, true, false},
      {12.0, 90, false, true},   {6.0, 120, true, false},  {30.0, 128, true, true, 10.0},
      {5.0, 120, false, false, 4.0, 24000.0}, {7.3, 133, true, true, 1.0, 48000.0}};
  const unsigned workers[] = {1, 2, 3, 4, 8, 15, 16};
  std::string folder_name = (fs::temp_directory_path() / "qv-analysis-sums-XXXXXX").string();
  if (mkdtemp(folder_name.data()) == nullptr) return 1;
  const fs::path folder = folder_name;
  int status = 0;
  for (const auto& spec : specs) {
    const qvsound::test::Song song = qvsound::test::make_song(spec);
    if (!song.error.empty()) {
      std::printf("song error: %s\n", song.error.c_str());
      status = 1;
      break;
    }
    char what[160];
    std::snprintf(what, sizeof what, "song %g s %g bpm bass %d voice %d from %g at %g Hz", spec.seconds, spec.bpm,
                  spec.bass, spec.voice, spec.voice_start, spec.rate);
    for (const unsigned w : workers) {
      const std::string at = std::string(what) + ", " + std::to_string(w) + " workers";
      print_documents(at + ", read",
                      qvsound::prepare(std::span<const std::vector<float>>(song.channels), nullptr, song.rate, 4u, w));
      std::vector<std::vector<float>> copy = song.channels;
      print_documents(at + ", taken", qvsound::prepare(std::move(copy), nullptr, song.rate, 4u, w));
    }
    const struct {
      const char* name;
      const char* codec;
      bool mono;
    } kinds[] = {{"aac.m4a", "-c:a aac -b:a 192k", false},
                 {"mono.m4a", "-c:a aac -b:a 96k", true},
                 {"pcm.wav", "-c:a pcm_s16le", false}};
    for (const auto& kind : kinds) {
      const fs::path path = folder / kind.name;
      const std::string error = encode_song(spec, path, kind.codec, kind.mono);
      if (!error.empty() || !print_file(std::string(what) + " as " + kind.name, path.string(), workers)) {
        std::printf("%s as %s: %s\n", what, kind.name, error.empty() ? "not decoded" : error.c_str());
        status = 1;
      }
      fs::remove(path);
    }
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (status != 0 || file == nullptr) return status;
  return print_file(file, file, workers) ? 0 : 1;
}

// workers 0: all hardware threads.
void BM_SongAnalysis(benchmark::State& state) {
  static SongFile song;
  if (!song.error.empty()) {
    state.SkipWithError(song.error.c_str());
    return;
  }
  const unsigned workers = state.range(0) == 0 ? qv::default_workers() : static_cast<unsigned>(state.range(0));
  double wall = 0, cpu = 0, peak = 0;
  for (auto _ : state) {
    const qv::ChildRun run =
        qv::run_child(self_path, {self_path, "--analyse", song.path.string(), std::to_string(workers)});
    if (!run.ok || run.out.empty()) {
      state.SkipWithError("the analysis run failed");
      return;
    }
    const std::string& text = run.out;
    const rusage& usage = run.usage;
    char* rest = nullptr;
    const double seconds = std::strtod(text.c_str(), &rest);
    state.SetIterationTime(seconds);
    wall += seconds;
    cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    peak = std::max(peak, std::strtod(rest, nullptr));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["realtime_x"] = song_seconds / (wall / n);
  state.counters["cpu_realtime_x"] = song_seconds / (cpu / n);
  state.counters["peak_MiB"] = peak;
  state.counters["workers"] = workers;
}
BENCHMARK(BM_SongAnalysis)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  self_path = fs::canonical("/proc/self/exe").string();
  // --song-file song.m4a: the benchmark's song as the file the analysis row reads
  if (argc == 3 && std::string(argv[1]) == "--song-file") {
    const std::string error = encode_song(three_minute_song(), argv[2]);
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    return error.empty() ? 0 : 1;
  }
  // --checksums [song]
  if ((argc == 2 || argc == 3) && std::string(argv[1]) == "--checksums") return print_checksums(argc == 3 ? argv[2] : nullptr);
  // --analyse song workers [document]
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--analyse")
    return analyse_file(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)), argc == 5 ? argv[4] : nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
