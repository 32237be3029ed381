// The voice cache: voice records the helper writes under
// "<cache root>/Voices", the separation model under "<cache root>/Models",
// reading a record back, and pruning the record folder to its 64 newest.
// Any thread, no lock; a record removed under a reader simply fails to read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sound/voice/voice.h"

namespace qv::jobs {

inline constexpr uint64_t model_size_bytes = 84030696;
inline constexpr size_t voice_records_kept = 64;

// SHA-256 of the model file, 64 lower-case hexadecimal digits.
std::string_view model_digest();
// "https://<content host>/models/stems/v1/<digest>/htdemucs.safetensors".
std::string model_url();

// "<stem>-<16 hex song hash>.json" in the voice folder.
Result<std::filesystem::path> voice_path(uint64_t song_hash, const std::string& song);
// "htdemucs-<first 8 digest digits>.safetensors" in the model folder.
Result<std::filesystem::path> model_path();
// "<cache root>/Tuning".
Result<std::filesystem::path> tuning_dir();

// "the voice <path> cannot be read: ...", "the voice is not JSON: ...", or
// the record reader's failure.
Result<qvsound::Voice> read_voice(const std::filesystem::path& path);

// Keeps the 64 newest ".json" entries of `folder`; never fails.
void prune_voices(const std::filesystem::path& folder);

}  // namespace qv::jobs
