/*
 * Implements the desktop calls for a build without a desktop. `alert` turns a modal dialog into a
 * question on standard error and keeps asking until an answer names a button or input ends. The
 * administrator script and the running-application query give fixed answers, while the plug-ins
 * folder is found from the program's own path and property lists are parsed by libplist. Nothing
 * is shared between calls except the standard streams.
 */
#include "platform.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvinstall::platform {

void start_app() {}

int alert(const Alert& a) {
  const int last = static_cast<int>(a.buttons.size()) - 1;
  std::cerr << a.message << "\n" << a.informative << "\n";
  for (size_t i = 0; i < a.buttons.size(); ++i) {
    std::cerr << (i ? "  " : "") << "[" << i + 1 << "] " << a.buttons[i];
  }
  std::cerr << "\n";
  std::string line;
  for (;;) {
    std::cerr << "> " << std::flush;
    // At end of input the last button is returned; asking again would loop for ever.
    if (!std::getline(std::cin, line)) return last;
    try {
      size_t used = 0;
      int n = std::stoi(line, &used);
      // Only blanks may follow the number: with two buttons "2 " gives index 1, while "2x", "0"
      // and "3" fall through to the comparison with the button texts.
      if (trimmed(line.substr(used)).empty() && n >= 1 && n <= last + 1) return n - 1;
    } catch (const std::exception&) {
    }
    for (int i = 0; i <= last; ++i) {
      if (trimmed(line) == a.buttons[static_cast<size_t>(i)]) return i;
    }
  }
}

AdminOutcome run_admin_script(const std::string&) {
  AdminOutcome out;
  out.made = false;
  return out;
}

bool application_running(const std::string&) { return false; }

std::optional<std::string> builtin_plugins_folder() {
  char buf[PATH_MAX];
  // `readlink` adds no terminating NUL, so the string below is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  std::string dir = exe.substr(0, slash);
  slash = dir.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // Two path components are dropped: "/a/Contents/MacOS/tool" gives "/a/Contents/PlugIns".
  std::string folder = dir.substr(0, slash) + "/PlugIns";
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return folder;
}

std::optional<std::string> plist_text(const std::string& file, const std::string& key) {
  // An Info.plist is a few kilobytes; refuse anything absurd before parsing.
  constexpr std::streamsize max_bytes = 1 << 20;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data;
  data.resize(static_cast<size_t>(max_bytes) + 1);
  // Asking for one byte above the limit tells a file of exactly 1 MiB, which is accepted, from a
  // larger one.
  in.read(data.data(), max_bytes + 1);
  std::streamsize got = in.gcount();
  if (got <= 0 || got > max_bytes) return std::nullopt;
  data.resize(static_cast<size_t>(got));

  plist_t root = nullptr;
  plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
  if (!root) return std::nullopt;
  std::optional<std::string> out;
  if (plist_get_node_type(root) == PLIST_DICT) {
    plist_t item = plist_dict_get_item(root, key.c_str());
    if (item && plist_get_node_type(item) == PLIST_STRING) {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(item, &length);
      if (text) out = std::string(text, static_cast<size_t>(length));
    }
  }
  // The text was copied into `out` above because `item` and its string belong to `root` and go
  // with it.
  plist_free(root);
  return out;
}

}  // namespace qvinstall::platform
