/*
 * Seeds a kernel tuner's cache by merging the carried JSON lines into its per-device files.
 * seed_autotune makes the folder, then reads, merges and, on a difference, rewrites one file after
 * another. Lines are matched by the normalised text of their key, so spacing and member order play
 * no part. The functions keep no state between calls.
 */
#include "autotune/autotune.h"

#include "base/atomic_file.h"
#include "base/json_read.h"
#include "output/output.h"

namespace qvvoice {
namespace carried_tuning {
extern const std::string_view conv_transpose2d, conv2d, matmul, reduce_dim, fused_matmul, fused_reduce;
}  // namespace carried_tuning

namespace {

namespace carried = carried_tuning;

// The forward pass's shapes as measured on the carried device; a family
// without a tuned kernel has an empty text.
const TuningFile builtin_files[] = {
    {"conv_transpose2d", carried::conv_transpose2d}, {"conv2d", carried::conv2d},
    {"matmul", carried::matmul},                     {"reduce_dim", carried::reduce_dim},
    {"fused_matmul", carried::fused_matmul},         {"fused_reduce", carried::fused_reduce},
};

// Cache files are a few hundred kilobytes; a larger one counts as unreadable.
constexpr std::uint64_t max_cache_file_bytes = 64ull << 20;

std::string read_text(const std::filesystem::path& path) {
  auto text = qv::read_file(path, max_cache_file_bytes);
  // A failed read and invalid UTF-8 both become empty text, so the merge then yields the built-in
  // lines alone.
  if (!text || !valid_utf8(*text)) return {};
  return std::move(*text);
}

}  // namespace

std::span<const TuningFile> tuning_files() { return builtin_files; }

std::filesystem::path autotune_folder(std::string_view device) { return std::filesystem::path("autotune") / "1" / device; }

std::optional<std::string> tuning_key(std::string_view line) {
  auto value = qv::read_json(line);
  if (!value.ok()) return std::nullopt;
  // Stays null for a non-object or a missing "key", so such lines share the key text "null".
  nlohmann::json key = nullptr;
  if (value->is_object()) {
    auto it = value->find("key");
    if (it != value->end()) key = *it;
  }
  // The replace handler keeps dump from throwing on invalid UTF-8 inside a string.
  return key.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The views point into `text`, which must outlive them.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

std::set<std::string> collect_tuning_keys(std::string_view text) {
  std::set<std::string> keys;
  for (auto line : text_lines(text)) {
    if (auto key = tuning_key(line)) keys.insert(std::move(*key));
  }
  return keys;
}

std::string merge_tuning(std::string_view builtin, std::string_view existing) {
  const auto keys = collect_tuning_keys(builtin);
  std::string out(builtin);
  for (auto line : text_lines(existing)) {
    auto key = tuning_key(line);
    // The set holds built-in keys alone, so two existing lines with the same other key are both
    // kept. Dropping the built-in ones keeps a second merge from doubling them.
    if (!key || keys.count(*key) > 0) continue;
    out.append(line);
    out.push_back('\n');
  }
  return out;
}

qv::Result<void> seed_autotune(const std::filesystem::path& tune, std::span<const TuningFile> files) {
  const auto folder = tune / autotune_folder();
  if (auto made = make_folders(folder); !made.ok()) {
    return qv::make_error(qv::ErrorKind::io, folder.string() + ": " + made.message());
  }
  for (const auto& entry : files) {
    const auto file = folder / (std::string(entry.base_name) + ".json.log");
    const std::string existing = read_text(file);
    const std::string out = merge_tuning(entry.text, existing);
    // A family with empty text and no cache file also stops here, so no empty file appears.
    if (out == existing) continue;
    if (auto written = write_atomic(file, out); !written.ok()) {
      // Files written before the failure stay written; later ones are not tried.
      return qv::make_error(qv::ErrorKind::io, file.string() + ": " + written.message());
    }
  }
  return {};
}

}  // namespace qvvoice
