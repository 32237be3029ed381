// Test helpers: a private temporary folder per test process, the ffmpeg and
// sox tools run into it, and whole-file reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvsound::test {

// A folder made on first use and removed when the process ends.
const std::filesystem::path& temp_dir();

// Runs a shell command; false when it fails. Output goes to the test log.
bool run(const std::string& command);

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Interleaved samples decoded by the ffmpeg tool, as "s32le", "f32le" or "f64le".
std::vector<std::int32_t> ffmpeg_s32(const std::filesystem::path& file);
std::vector<float> ffmpeg_f32(const std::filesystem::path& file);
std::vector<double> ffmpeg_f64(const std::filesystem::path& file);

// A WAV file: 44-byte header (format tag 1 is PCM, 3 float, 6 A-law), then `data`.
std::vector<std::uint8_t> wav_bytes(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits,
                                    std::uint16_t format_tag, const std::vector<std::uint8_t>& data);

// Runs `command` with "{o}" replaced by the path of `name` in temp_dir(), once
// per process; returns the path (empty when the command failed).
std::filesystem::path make(const std::string& name, const std::string& command);

}  // namespace qvsound::test
