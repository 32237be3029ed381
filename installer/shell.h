// Shell and AppleScript text for the installer's one script, and the plain
// shell run of test mode.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvinstall {

// One single-quoted shell word: "'" + text with every "'" as "'\''" + "'".
std::string quoted(std::string_view text);

// "set -e" and the commands joined with "; ", so any failing command ends the script.
std::string script_text(const std::vector<std::string>& commands);

// The script as the body of an AppleScript string: backslashes doubled first,
// then every double quote as backslash and double quote.
std::string applescript_escaped(std::string_view script);

// do shell script "<escaped script>" with prompt "…" with administrator privileges
std::string applescript_source(std::string_view script);

// What running the administrator script gave: whether the script object
// could be made from the source at all, then whether it failed with an error
// number and message.
struct AdminOutcome {
  bool made = true;
  bool failed = false;
  std::optional<long> error_number;
  std::optional<std::string> error_message;
};

inline constexpr long kUserCancelled = -128;

// The outcome as the result of a run: absent on success, the empty text when
// the user cancelled the password prompt, otherwise an error text that is
// never empty ("macOS refused the change." when nothing better is known).
std::optional<std::string> admin_result(const AdminOutcome& outcome);

// Runs `script` with "/bin/sh -c", standard error read through a pipe.
// Absent when it exits 0; otherwise an error text that is never empty: the
// trimmed standard error (empty when not UTF-8), else "the script failed
// with status N"; the system's description when the shell cannot start.
std::optional<std::string> run_shell(const std::string& script);

bool valid_utf8(std::string_view text);
std::string trimmed(std::string_view text);

}  // namespace qvinstall
