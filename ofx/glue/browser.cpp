/*
 * Filters link text and passes accepted links to the main queue, and answers the display scale
 * from a cache when asked off the main thread. One static Desktop holds the links, window scales,
 * screens and cache. Its mutex guards everything but the cache, which is atomic and can be read
 * without the lock.
 */
#include "glue/browser.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>

#include "glue/main_queue.h"

namespace qvofx {
namespace {

struct Desktop {
  std::mutex mutex;
  std::vector<std::string> opened;
  double main_window = 0;
  double key_window = 0;
  std::vector<double> screens{1.0};
  std::atomic<double> cached{0.0};
};

Desktop& desktop() {
  static Desktop d;
  return d;
}

// The main window's scale wins, then the key window's, then the largest screen. With no windows
// and screens 1.0 and 1.5 it gives 1.5; an empty list gives 1.
double read_scale() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (d.main_window > 0) return d.main_window;
  if (d.key_window > 0) return d.key_window;
  double best = 1;
  for (double s : d.screens) best = s > best ? s : best;
  return best;
}

void read_and_store(void*) { desktop().cached.exchange(read_scale()); }

void open_link(void* context) {
  auto* link = static_cast<std::string*>(context);
  {
    Desktop& d = desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.opened.push_back(*link);
  }
  // The string was allocated in QvOpenUrl and belongs to this call, so it must run once per queued
  // link.
  delete link;
}

}  // namespace

bool is_url(const char* text) {
  if (!text || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  const char* p = text;
  while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.') ++p;
  if (*p != ':' || p[1] == '\0') return false;
  // Starts just past the colon, so "a:b" passes and "a:b c" fails at the blank. Bytes above 0x7f
  // pass.
  for (const char* q = p + 1; *q; ++q) {
    unsigned char c = static_cast<unsigned char>(*q);
    if (c <= ' ' || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
        c == '{' || c == '|' || c == '}') {
      return false;
    }
  }
  return true;
}

std::vector<std::string> opened_links() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.opened;
}

void set_screens(double main_window, double key_window, std::vector<double> screens) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.main_window = main_window;
  d.key_window = key_window;
  d.screens = std::move(screens);
}

}  // namespace qvofx

extern "C" void QvOpenUrl(const char* text) {
  try {
    if (!qvofx::is_url(text)) return;
    QvOnMain(qvofx::open_link, new std::string(text));
  } catch (...) {
  }
}

extern "C" double QvBackingScale(void) {
  if (qvofx::on_main_thread()) {
    double s = qvofx::read_scale();
    qvofx::desktop().cached.exchange(s);
    return s;
  }
  QvOnMain(qvofx::read_and_store, nullptr);
  double cached = qvofx::desktop().cached.load();
  // The cache starts at 0, which means nothing has been read yet.
  return cached > 0 ? cached : 2.0;
}
