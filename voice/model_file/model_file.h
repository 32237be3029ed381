// The separation model file: its size and SHA-256 test, its download over
// HTTP(S) with libcurl (proxy from the environment, 1 MiB reads, progress
// lines, a stalled transfer aborted) and its atomic keeping at the model
// path. Main thread; the transfer is synchronous.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qvvoice {

inline constexpr std::uint64_t model_size = 84030696;
// SHA-256 of the genuine model file, fixed at build time (QV_VOICE_MODEL_SHA256).
extern const std::string_view model_digest;

struct ModelCheck {
  std::uint64_t size = model_size;
  std::string digest{model_digest};  // 64 lowercase hexadecimal characters
};

struct DownloadSettings {
  long connect_timeout_s = 20;
  // A transfer slower than 1 byte/s for this long is aborted.
  long stall_timeout_s = 60;
};

// 64 lowercase hexadecimal characters.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// The proxy the environment names: the first set of ALL_PROXY, all_proxy,
// HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy; empty for none.
std::string proxy_from_environment();

// The model file's bytes: read from `path` when it has the right size and
// digest, otherwise downloaded from `url` (printing "download <got> <size>"
// lines through `say_line`), tested and kept at `path`. Failure texts are
// the helper's error lines; every failure of the download itself begins
// with "download: ".
qv::Result<std::vector<std::uint8_t>> ensure_model(const std::filesystem::path& path, const std::optional<std::string>& url,
                                                   const std::function<void(std::string_view)>& say_line,
                                                   const ModelCheck& check = {}, const DownloadSettings& settings = {});

}  // namespace qvvoice
