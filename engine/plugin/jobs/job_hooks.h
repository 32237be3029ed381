// What the song and voice jobs take from the outside world: the song
// decoder, the usage failure report and the voice helper's place. The
// program uses the real ones; tests replace them for the whole process
// before starting any job (a slow decoder, a fake helper script, a record
// of reports).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sound/decode/decode.h"

namespace qv::jobs {

using SongDecoder =
    std::function<Result<qvsound::Decoded>(const std::string& song, std::optional<std::string_view> extension)>;
using SoundReport = std::function<void(const std::string& code, const std::string& area)>;

struct JobHooks {
  SongDecoder decode;                                // empty: qvsound::decode_file
  SoundReport report;                                // empty: usage::sound_failed
  std::optional<std::filesystem::path> helper;       // none: "quorvel-voice" beside the engine library
};

// Replaces the hooks; call before any job starts.
void set_job_hooks_for_tests(JobHooks hooks);

// Decodes the song file into `sink` (qvsound::decode_file_into); the tests'
// decoder's song is handed over a block at a time the same way.
Result<qvsound::SongLength> decode_song_into(const std::string& song, std::optional<std::string_view> extension,
                                             qvsound::SongSink& sink);
// Hands a failure report to the account services, which send it on a
// thread of their own; safe with the job registries locked.
void report_sound_failure(const std::string& code, const std::string& area);
// The voice helper program: the hook's path, else beside the engine library.
Result<std::filesystem::path> voice_helper_path();

}  // namespace qv::jobs
