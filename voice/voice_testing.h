// Test support shared by the helper's tests: a temporary folder.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace qvvoice::testing {

// A fresh folder that lives as long as the object and is removed with its contents at the end. If
// it cannot be made, path() stays empty.
class Folder {
 public:
  Folder() {
    // mkdtemp replaces the six X in place with a unique ending, so it needs a writable buffer, and
    // the string then holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-voice-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Folder() {
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the folder while the other object still uses it.
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qvvoice::testing

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace qvvoice::testing {

// Builds a safetensors file: tensors in order, data packed back to back
// unless an entry gives its own offsets.
struct TensorBytes {
  std::string name;
  std::string dtype = "F32";
  std::vector<std::uint64_t> shape;
  std::vector<std::uint8_t> bytes;
  // Relative to the data area; they go into the header as given, while the bytes are still
  // appended.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> offsets;
};

inline std::vector<std::uint8_t> f32_bytes(const std::vector<float>& values) {
  std::vector<std::uint8_t> out(values.size() * 4);
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

inline TensorBytes f32_tensor(std::string name, std::vector<std::uint64_t> shape, float fill = 0.0f) {
  // An empty shape is a scalar of one element, and a dimension of 0 gives no data.
  std::uint64_t n = 1;
  for (auto d : shape) n *= d;
  return {std::move(name), "F32", std::move(shape), f32_bytes(std::vector<float>(n, fill)), std::nullopt};
}

inline std::vector<std::uint8_t> safetensors_file(const std::vector<TensorBytes>& tensors) {
  nlohmann::json header = nlohmann::json::object();
  std::vector<std::uint8_t> data;
  for (const auto& t : tensors) {
    std::uint64_t begin = data.size();
    data.insert(data.end(), t.bytes.begin(), t.bytes.end());
    auto range = t.offsets.value_or(std::make_pair(begin, static_cast<std::uint64_t>(data.size())));
    // A repeated name keeps only its last header entry, though the bytes of both stay in the data.
    header[t.name] = {{"dtype", t.dtype}, {"shape", t.shape}, {"data_offsets", {range.first, range.second}}};
  }
  std::string text = header.dump();
  std::vector<std::uint8_t> out(8);
  // Lowest byte first: a length of 300 (0x12c) is written as 2c 01 and six zeros.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>((text.size() >> (8 * i)) & 0xff);
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace qvvoice::testing

namespace qvvoice::testing {

// A 32-bit float WAV file of interleaved frames.
inline std::vector<std::uint8_t> wav_f32(std::uint32_t rate, std::uint16_t channels, const std::vector<float>& interleaved) {
  std::vector<std::uint8_t> out;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const std::uint32_t data = static_cast<std::uint32_t>(interleaved.size() * 4);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the head
  // of the data chunk make 36.
  u32(36 + data);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(3);
  u16(channels);
  u32(rate);
  // Bytes per second, then per frame: 48000 Hz stereo gives 384000 and 8.
  u32(rate * channels * 4);
  u16(static_cast<std::uint16_t>(channels * 4));
  u16(32);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  u32(data);
  auto bytes = f32_bytes(interleaved);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// A file that cannot be opened is passed over silently, so a test notices only when it reads the
// path.
inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace qvvoice::testing
