// Seeding of the kernel tuner's cache: JSON-lines files of measured kernel
// choices, one per kernel family, under "<tune>/autotune/<version>/<device>"
// for the device the measurements were made on.
// The built-in lines come first in every file, followed by the file's other
// valid lines in their order; a file is written (atomically) only when that
// changes it. Main thread, before any GPU work.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qvvoice {

struct TuningFile {
  std::string_view base_name;  // the file is "<base name>.json.log"
  std::string_view text;       // JSON lines, each ended by a line feed
};

// The kernel families of the model, in seeding order, with their measured lines.
std::span<const TuningFile> tuning_files();

// The device whose kernel choices the program carries (the tuner's name
// for it): the software rasterizer on Vulkan, with subgroups. Other devices
// (and it without subgroups) measure their own.
inline constexpr std::string_view carried_device = "cpu-vulkan-subgroups";

// The tuner's cache folder of a device, relative to the tune folder.
std::filesystem::path autotune_folder(std::string_view device = carried_device);

// The key text of one line: its "key" member (null when it has none or is no
// object) as compact JSON with sorted members; nothing when it is not JSON.
std::optional<std::string> tuning_key(std::string_view line);
std::set<std::string> collect_tuning_keys(std::string_view text);

// The lines of a text: split at line feeds, a carriage return before one
// removed, a last non-empty piece without one kept.
std::vector<std::string_view> text_lines(std::string_view text);

// The merged text of a cache file: `builtin`, then the lines of `existing`
// that have a key not in `builtin`, each ended by a line feed.
std::string merge_tuning(std::string_view builtin, std::string_view existing);

// Seeds the carried device's cache under `tune` with `files`. Failure texts "<folder>:
// <system error>" and "<file>: <system error>".
qv::Result<void> seed_autotune(const std::filesystem::path& tune, std::span<const TuningFile> files = tuning_files());

}  // namespace qvvoice
