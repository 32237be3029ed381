/*
 * Each call to `http_exchange` makes a fresh easy handle, sets its options, performs one blocking
 * transfer and turns the outcome into an answer or an io error. The body reaches the answer
 * through `on_data`, whose `Sink` points into the local `HttpAnswer`, so both must live until the
 * transfer ends. The state shared between calls is libcurl's global set-up, done once before the
 * first handle is made.
 */
#include "plugin/services/http.h"

#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace qv::services {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string* body;
  bool keep;
  size_t max;
  bool overflow = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // Reporting all bytes as taken drops the body without failing the transfer, so `max` does not
  // apply here.
  if (!sink->keep) return n;
  if (sink->body->size() + n > sink->max) {
    sink->overflow = true;
    // Any count other than `n` makes libcurl abort. `n` is above 0 here, because the kept body
    // never exceeds `max`.
    return 0;
  }
  sink->body->append(data, n);
  return n;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

Result<HttpAnswer> http_exchange(const HttpRequest& request) {
  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return make_error(ErrorKind::io, "the HTTP client could not be made");
  CURL* c = curl.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const std::string& h : request.headers) {
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (next == nullptr) return make_error(ErrorKind::io, "the HTTP client could not be made");
    // The append returned the head of the same list, so ownership is let go first; a plain reset
    // would free the list just extended.
    headers.release();
    headers.reset(next);
  }

  HttpAnswer answer;
  Sink sink{&answer.body, request.read_body, request.max_body_bytes};
  // libcurl does not read 0 as an immediate time-out, so 0 and negative values become 1 ms.
  const long timeout = request.timeout_ms > 0 ? static_cast<long>(request.timeout_ms) : 1L;

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout);
  curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    // An aborted write also arrives as a failure code, so the flag is looked at first.
    if (sink.overflow) return make_error(ErrorKind::io, "the answer is too large");
    if (code == CURLE_OPERATION_TIMEDOUT) return make_error(ErrorKind::io, "no answer in time");
    return make_error(ErrorKind::io, "no answer");
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 100 || status > 999) return make_error(ErrorKind::io, "a broken answer");
  answer.status = static_cast<uint16_t>(status);
  return answer;
}

}  // namespace qv::services
