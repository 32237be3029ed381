/*
 * Builds the text of the privileged script in layers and runs a script directly through the shell.
 * Single words are quoted, commands are joined behind "set -e", and the whole is then escaped once
 * more for an AppleScript literal. `admin_result` and `run_shell` report in the same form, so a
 * caller can treat both routes alike: absent is success, and any other value is an error text.
 * Only `admin_result` can give the empty text, which means a cancel.
 */
#include "shell.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qvinstall {

std::string quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the word is closed, a backslashed quote
      // added and the word reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

std::string script_text(const std::vector<std::string>& commands) {
  std::string out = "set -e";
  for (const std::string& c : commands) out += "; " + c;
  return out;
}

std::string applescript_escaped(std::string_view script) {
  std::string out;
  for (char c : script) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

std::string applescript_source(std::string_view script) {
  return "do shell script \"" + applescript_escaped(script) +
         "\" with prompt \"Quorvel wants to add its effects to DaVinci Resolve.\" with administrator privileges";
}

std::optional<std::string> admin_result(const AdminOutcome& outcome) {
  static const std::string refused = "macOS refused the change.";
  if (!outcome.made) return refused;
  if (!outcome.failed) return std::nullopt;
  // The cancel is checked before the message, because a cancelled prompt can carry a message too.
  if (outcome.error_number == kUserCancelled) return std::string();
  // An empty message would read as a cancel to the caller.
  if (outcome.error_message && !outcome.error_message->empty()) return *outcome.error_message;
  return refused;
}

bool valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    size_t more = 0;
    unsigned min = 0;
    unsigned cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xe0) == 0xc0) {
      more = 1, min = 0x80, cp = b & 0x1f;
    } else if ((b & 0xf0) == 0xe0) {
      more = 2, min = 0x800, cp = b & 0x0f;
    } else if ((b & 0xf8) == 0xf0) {
      more = 3, min = 0x10000, cp = b & 0x07;
    } else {
      return false;
    }
    // `i + more` is the index of the last byte needed, so a sequence cut off by the end of the
    // text is refused before the loop reads past it.
    if (i + more >= text.size()) return false;
    for (size_t k = 1; k <= more; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3f);
    }
    // Refuses overlong forms, values past U+10FFFF and surrogates. For example, e2 82 ac builds
    // 0x2, 0x82, then 0x20ac, which is above the three-byte minimum 0x800 and passes.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += more + 1;
  }
  return true;
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\v\f";
  size_t a = text.find_first_not_of(blanks);
  if (a == std::string_view::npos) return {};
  size_t b = text.find_last_not_of(blanks);
  return std::string(text.substr(a, b - a + 1));
}

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

struct Actions {
  posix_spawn_file_actions_t a;
  Actions() { posix_spawn_file_actions_init(&a); }
  ~Actions() { posix_spawn_file_actions_destroy(&a); }
};

}  // namespace

std::optional<std::string> run_shell(const std::string& script) {
  int fds[2];
  // Both ends close on exec; the child keeps only the copy made on its standard error.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::string(std::strerror(errno));
  Fd read_end{fds[0]};
  Fd write_end{fds[1]};

  Actions actions;
  posix_spawn_file_actions_adddup2(&actions.a, write_end.fd, STDERR_FILENO);
  // The script reads nothing; keep it off the terminal the alerts read.
  posix_spawn_file_actions_addopen(&actions.a, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::string sh = "/bin/sh";
  std::string dash_c = "-c";
  std::string body = script;
  char* argv[] = {sh.data(), dash_c.data(), body.data(), nullptr};
  pid_t pid = 0;
  int err = posix_spawn(&pid, sh.c_str(), &actions.a, nullptr, argv, environ);
  // The parent must drop its write end before reading, or `read` would never see end of file.
  // Setting -1 keeps the destructor from closing the number twice.
  close(write_end.fd);
  write_end.fd = -1;
  if (err != 0) return std::string(std::strerror(err));

  std::string errors;
  char buf[4096];
  // The pipe is drained before waiting, since a script that fills it would block and never exit.
  for (;;) {
    ssize_t n = read(read_end.fd, buf, sizeof buf);
    if (n > 0) {
      errors.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::string(std::strerror(errno));
  }
  // Death by a signal is mapped as shells do it: signal 9 gives 128 + 9 = 137.
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (code == 0) return std::nullopt;
  std::string text = valid_utf8(errors) ? trimmed(errors) : std::string();
  // A failure with nothing on standard error is still a failure, never a cancel.
  if (text.empty()) return "the script failed with status " + std::to_string(code);
  return text;
}

}  // namespace qvinstall
