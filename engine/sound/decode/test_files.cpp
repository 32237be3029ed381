/*
 * Makes audio files for tests and gets reference samples by running ffmpeg through the shell.
 * `make` and `ffmpeg_raw` put their output in one directory per process, which `temp_dir` creates
 * on first use and a static object removes at normal exit. A failed command comes back as an empty
 * path or an empty vector, so callers have to check for that. `wav_bytes` needs no tool and lays
 * out its header by hand.
 */
#include "sound/decode/test_files.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <unistd.h>

namespace qvsound::test {
namespace {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // A string of its own, because `mkdtemp` writes the chosen name over the X characters. If it
    // fails, `path` stays empty.
    std::string pattern = (std::filesystem::temp_directory_path() / "qv_decode_XXXXXX").string();
    if (char* made = mkdtemp(pattern.data())) path = made;
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code does not throw for file system errors; an exception leaving
    // a destructor would end the program.
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

template <class T>
std::vector<T> ffmpeg_raw(const std::filesystem::path& file, const char* format) {
  std::filesystem::path out = temp_dir() / (file.filename().string() + "." + format);
  if (!run("ffmpeg -nostdin -v error -y -i '" + file.string() + "' -f " + format + " '" + out.string() + "'")) {
    return {};
  }
  std::vector<std::uint8_t> bytes = read_bytes(out);
  // Rounds down to whole values, so a partial one at the end is dropped.
  std::vector<T> values(bytes.size() / sizeof(T));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

}  // namespace

const std::filesystem::path& temp_dir() {
  static TempDir dir;
  return dir.path;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> wav_bytes(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits,
                                    std::uint16_t format_tag, const std::vector<std::uint8_t>& data) {
  // 44 is 12 bytes of RIFF header, 24 of "fmt " chunk and 8 of "data" header.
  std::vector<std::uint8_t> b(44 + data.size(), 0);
  auto put = [&b](std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto tag = [&b](std::size_t at, const char* t) { std::memcpy(b.data() + at, t, 4); };
  // Bytes per frame, with bits rounded up to whole bytes: 12 bits in 2 channels give 2 * 2 = 4.
  std::uint32_t block = channels * ((bits + 7u) / 8u);
  tag(0, "RIFF");
  // Counts everything after the first 8 bytes: 44 - 8 = 36 plus the data.
  put(4, 36 + data.size(), 4);
  tag(8, "WAVE");
  tag(12, "fmt ");
  put(16, 16, 4);
  put(20, format_tag, 2);
  put(22, channels, 2);
  put(24, rate, 4);
  put(28, std::uint64_t{rate} * block, 4);
  put(32, block, 2);
  put(34, bits, 2);
  tag(36, "data");
  put(40, data.size(), 4);
  if (!data.empty()) std::memcpy(b.data() + 44, data.data(), data.size());
  return b;
}

std::filesystem::path make(const std::string& name, const std::string& command) {
  std::filesystem::path out = temp_dir() / name;
  // Files are reused by name alone, so a second command under the same name would not run.
  if (std::filesystem::exists(out)) return out;
  std::string cmd = command;
  // "{o}" becomes the quoted output path, while "{d}" goes in unquoted so that a command can
  // append a file name.
  for (std::size_t at; (at = cmd.find("{o}")) != std::string::npos;) cmd.replace(at, 3, "'" + out.string() + "'");
  for (std::size_t at; (at = cmd.find("{d}")) != std::string::npos;) cmd.replace(at, 3, temp_dir().string());
  if (!run(cmd)) return {};
  return out;
}

std::vector<std::int32_t> ffmpeg_s32(const std::filesystem::path& file) { return ffmpeg_raw<std::int32_t>(file, "s32le"); }
std::vector<float> ffmpeg_f32(const std::filesystem::path& file) { return ffmpeg_raw<float>(file, "f32le"); }
std::vector<double> ffmpeg_f64(const std::filesystem::path& file) { return ffmpeg_raw<double>(file, "f64le"); }

}  // namespace qvsound::test
