/*
 * Reads the processor and system version words for the usage reports, falling back to "x64" and
 * "unknown" when the system gives no answer.
 */
#include "plugin/services/machine.h"

#include <fstream>

#include <sys/utsname.h>

#include "plugin/services/text_out.h"

namespace qv::services {

std::string processor_word() {
  struct utsname u {};
  if (uname(&u) != 0) return "x64";
  const std::string machine = u.machine;
  return machine == "aarch64" || machine == "arm64" ? "arm64" : "x64";
}

std::string os_from_raw(std::string_view raw) {
  std::string text = utf8_valid(raw);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  // "22.04.3" becomes "22.04"; a text with fewer than two dots, such as "12", is returned whole.
  const size_t first = text.find('.');
  if (first == std::string::npos) return text;
  const size_t second = text.find('.', first + 1);
  return second == std::string::npos ? text : text.substr(0, second);
}

std::string os_text() {
  std::ifstream in("/etc/os-release");
  if (!in) return "unknown";
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VERSION_ID=", 0) != 0) continue;
    std::string value = line.substr(11);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // The product's answer is at most 32 bytes.
    if (value.size() > 32) value.resize(32);
    // The cut to 32 bytes can split a character, so it comes before this call, which replaces
    // invalid UTF-8.
    return os_from_raw(value);
  }
  return "unknown";
}

}  // namespace qv::services
