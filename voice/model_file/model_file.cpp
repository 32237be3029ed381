/*
 * Gets the bytes of the separation model and hands them on only after their size and SHA-256 match
 * the given check. ensure_model tries the disk first and turns to libcurl only if that fails and a
 * URL was given. During a transfer, one Transfer record on download's stack links the curl
 * callback to the caller: it gathers the body, enforces the size limit and sends progress lines.
 * The body is tested in memory before anything is written to the model path, so an unverified
 * download never lands there.
 */
#include "model_file/model_file.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "output/output.h"

namespace qvvoice {

// The extern declaration in the header gives this const external linkage, and each default
// ModelCheck copies its digest from here.
const std::string_view model_digest = QV_VOICE_MODEL_SHA256;

namespace {

constexpr std::size_t read_size = 1048576;
constexpr std::uint64_t progress_step = 1048576;

qv::Error fail(std::string text) { return qv::make_error(qv::ErrorKind::io, std::move(text)); }

// The file's bytes when it is readable and exactly `size` long.
std::optional<std::vector<std::uint8_t>> read_sized(const std::filesystem::path& path, std::uint64_t size) {
  // The size is compared before the buffer is allocated, so a file of another size costs one stat
  // and no read.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size) {
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // The file may change after the stat: a short count catches one that shrank, and the peek past
  // the last byte one that grew.
  if (static_cast<std::uint64_t>(in.gcount()) != size || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return bytes;
}

struct Transfer {
  std::vector<std::uint8_t> body;
  std::uint64_t limit = 0;
  std::uint64_t total = 0;
  // Body size at the last progress line from on_body; the next one waits for at least
  // progress_step more bytes.
  std::uint64_t last = 0;
  std::optional<std::string> read_error;
  const std::function<void(std::string_view)>* say_line = nullptr;

  void progress() { (*say_line)("download " + std::to_string(body.size()) + " " + std::to_string(total)); }
};

// Called by libcurl inside curl_easy_perform. Returning fewer bytes than were offered makes curl
// abort the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  // The limit is the expected size plus one, so for a 10-byte model the limit is 11: a total of 10
  // passes and 11 is refused. The body therefore never outgrows the capacity reserved in download.
  if (t.body.size() + n >= t.limit) {
    t.read_error = "the response body is larger than request limit: " + std::to_string(t.limit);
    return 0;
  }
  t.body.insert(t.body.end(), data, data + n);
  if (t.body.size() - t.last >= progress_step) {
    t.progress();
    t.last = t.body.size();
  }
  return n;
}

// A variable that is set but empty still counts as found and hides the later names.
std::string first_env(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (const char* v = std::getenv(name)) return v;
  }
  return {};
}

qv::Result<std::vector<std::uint8_t>> download(const std::string& url, const std::function<void(std::string_view)>& say_line,
                                               const ModelCheck& check, const DownloadSettings& settings) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return fail("download: the HTTP client cannot be made");
  Transfer t;
  t.limit = check.size + 1;
  t.total = check.size;
  t.say_line = &say_line;
  t.body.reserve(static_cast<std::size_t>(check.size));
  // Zeroed so that an empty buffer means curl left no detail; it has to outlive the handle that
  // points to it.
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string proxy = proxy_from_environment();
  const std::string no_proxy = first_env({"NO_PROXY", "no_proxy"});
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings.connect_timeout_s);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings.stall_timeout_s);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  // Turns an HTTP status of 400 or above into a curl error, so an error page is not collected as a
  // model.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(read_size));
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());  // empty: direct, whatever curl would read itself
  if (!no_proxy.empty()) curl_easy_setopt(curl, CURLOPT_NOPROXY, no_proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // Must come before the test of `code`: the abort from on_body also surfaces as a curl write
  // error, which would hide the reason.
  if (t.read_error) return fail("download: " + *t.read_error);
  if (code != CURLE_OK) {
    std::string text = curl_easy_strerror(code);
    if (error_text[0] != '\0') text += ": " + std::string(error_text);
    return fail("download: " + text);
  }
  // Reports the final size even when it falls short of a full step, and before the digest test, so
  // a rejected body gets this line too.
  t.progress();
  if (t.body.size() != check.size || sha256_hex(t.body) != check.digest) {
    return fail("download: the model that came down is not the right one");
  }
  return std::move(t.body);
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failed hash gives an empty string, which cannot equal a digest of 64 characters.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xba becomes "b", then "a".
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

std::string proxy_from_environment() {
  return first_env({"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"});
}

qv::Result<std::vector<std::uint8_t>> ensure_model(const std::filesystem::path& path, const std::optional<std::string>& url,
                                                   const std::function<void(std::string_view)>& say_line,
                                                   const ModelCheck& check, const DownloadSettings& settings) {
  // The placeholder digest matches no file: say so rather than refusing every
  // model, on disk or downloaded, as not genuine.
  if (check.digest == std::string(64, '0')) {
    return fail("the voice model cannot be checked: this build carries no model digest (set QV_VOICE_MODEL_SHA256)");
  }
  if (auto bytes = read_sized(path, check.size); bytes && sha256_hex(*bytes) == check.digest) return std::move(*bytes);
  // A file with the wrong size or digest gets the same text as a missing one.
  if (!url) return fail("the voice model is not at " + path.string());
  auto body = download(*url, say_line, check, settings);
  if (!body.ok()) return body.error();
  const std::filesystem::path folder = path.parent_path();
  // A bare file name has no parent path, so there is no folder to make.
  if (!folder.empty()) {
    if (auto made = make_folders(folder); !made.ok()) return fail("the model folder " + folder.string() + ": " + made.message());
  }
  const auto& bytes = body.value();
  auto kept = write_atomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // When keeping fails, the verified bytes are dropped and the caller gets only the error.
  if (!kept.ok()) return fail("the model cannot be kept: " + kept.message());
  return body;
}

}  // namespace qvvoice
